/*
 * Checks the player's event queue: PushEvent and PopupEvent keep order, a pushed item replaces a
 * directly preceding item of the same type, a full queue loses its oldest items, and the queue's
 * event is signalled only while items wait.
 */
#include "player/event_ring.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quenlow;

namespace {
TEventItem Pos(int64_t p) {
  TEventItem e;
  e.EventType = TEventType::etPosition;
  e.Position = p;
  return e;
}
TEventItem State(TPlayState s) {
  TEventItem e;
  e.EventType = TEventType::etState;
  e.State = s;
  return e;
}
// Pops everything: positions as their value, states as -1 - ordinal.
std::vector<int64_t> Drain(TPlayEvent& r) {
  std::vector<int64_t> out;
  for (;;) {
    // An empty queue answers with an item of type etNone, which ends the loop.
    TEventItem e = r.PopupEvent();
    if (e.EventType == TEventType::etNone) break;
    // Negative codes for states keep them apart from the non-negative positions used here.
    out.push_back(e.EventType == TEventType::etPosition ? e.Position
                                                        : -1 - int64_t(e.State));
  }
  return out;
}
}  // namespace

TEST(EventRing, ConsecutiveItemsOfOneTypeCoalesce) {
  TPlayEvent r;
  r.PushEvent(State(TPlayState::psPause));
  r.PushEvent(State(TPlayState::psResume));
  EXPECT_EQ(Drain(r), (std::vector<int64_t>{-1 - int(TPlayState::psResume)}));

  r.PushEvent(Pos(10));
  r.PushEvent(State(TPlayState::psPause));
  r.PushEvent(Pos(20));
  r.PushEvent(Pos(30));
  // Pos(20) is replaced by Pos(30); Pos(10) survives because a state lies between them.
  EXPECT_EQ(Drain(r), (std::vector<int64_t>{10, -1 - int(TPlayState::psPause), 30}));
}

TEST(EventRing, FullRingDropsTheOldestAndKeepsNine) {
  TPlayEvent r;
  // Types alternate, so nothing coalesces; of twelve items the first three are lost.
  for (int i = 0; i < 12; i++)
    r.PushEvent(i % 2 ? State(TPlayState::psPlay) : Pos(i));
  std::vector<int64_t> got = Drain(r);
  ASSERT_EQ(got.size(), 9u);
  // Items 3..11: 3 is a state, 4 a position, ... 11 a state.
  EXPECT_EQ(got.front(), -1 - int(TPlayState::psPlay));
  EXPECT_EQ(got[1], 4);
  EXPECT_EQ(got[7], 10);
}

TEST(EventRing, EventIsSignalledWhilePendingAndResetWhenEmpty) {
  TPlayEvent r;
  EXPECT_FALSE(r.Event().Signalled());
  r.PushEvent(Pos(1));
  r.PushEvent(State(TPlayState::psStop));
  EXPECT_TRUE(r.Event().Signalled());
  r.PopupEvent();
  EXPECT_TRUE(r.Event().Signalled());
  r.PopupEvent();
  EXPECT_FALSE(r.Event().Signalled());
  EXPECT_EQ(r.PopupEvent().EventType, TEventType::etNone);
}
