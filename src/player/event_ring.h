// The ring of pending position and state events between the engine's threads and the event
// thread: ten slots (at most nine pending), consecutive items of one type coalesce, and the
// oldest pending item is dropped when the ring is full.
#pragma once

#include <cstdint>
#include <mutex>

#include "player/player_types.h"
#include "player/sync.h"

namespace quenlow {

enum class TEventType { etNone, etPosition, etState, etStop };

struct TEventItem {
  TEventType EventType = TEventType::etNone;
  int64_t Position = 0;                    // etPosition
  TPlayState State = TPlayState::psStop;  // etState
  // etPosition: the seek serial of the player when the position was computed; a position
  // computed before a later seek request is stale and is not delivered.
  uint32_t SeekSerial = 0;
};

inline constexpr int CEventRingSize = 10;

class TPlayEvent {
 public:
  void PushEvent(const TEventItem& AEvent);
  // The oldest item, or etNone when empty.
  TEventItem PopupEvent();
  // Signalled while items are pending.
  TManualEvent& Event() { return FEvent; }

 private:
  void Push(const TEventItem& AEvent);

  std::mutex FLock;
  TManualEvent FEvent{false};
  int FHeader = 0;
  int FTailer = 0;
  TEventItem FEvents[CEventRingSize];
};

}  // namespace quenlow
