#include "player/event_ring.h"

namespace quenlow {

void TPlayEvent::PushEvent(const TEventItem& AEvent) {
  Push(AEvent);
  // Set after the ring's lock is let go, so that the woken reader can take the event at once.
  // Popped before this, the ring is empty when the reader looks: it reads etNone and waits.
  FEvent.SetEvent();
}

void TPlayEvent::Push(const TEventItem& AEvent) {
  std::lock_guard<std::mutex> lock(FLock);
  const int last = (FTailer + CEventRingSize - 1) % CEventRingSize;
  if (FHeader == FTailer || FEvents[last].EventType != AEvent.EventType) {
    FTailer = (FTailer + 1) % CEventRingSize;
    if (FTailer == FHeader) FHeader = (FHeader + 1) % CEventRingSize;
  }
  FEvents[(FTailer + CEventRingSize - 1) % CEventRingSize] = AEvent;
}

TEventItem TPlayEvent::PopupEvent() {
  std::lock_guard<std::mutex> lock(FLock);
  TEventItem item;
  if (FHeader != FTailer) {
    item = FEvents[FHeader];
    FHeader = (FHeader + 1) % CEventRingSize;
  }
  if (FHeader == FTailer) FEvent.ResetEvent();
  return item;
}

}  // namespace quenlow
