#include "player/event_ring.h"

namespace quenlow {

void TPlayEvent::PushEvent(const TEventItem& AEvent) {
  std::lock_guard<std::mutex> lock(FLock);
  const int last = (FTailer + CEventRingSize - 1) % CEventRingSize;
  if (FHeader == FTailer || FEvents[last].EventType != AEvent.EventType) {
    FTailer = (FTailer + 1) % CEventRingSize;
    if (FTailer == FHeader) FHeader = (FHeader + 1) % CEventRingSize;
  }
  FEvents[(FTailer + CEventRingSize - 1) % CEventRingSize] = AEvent;
  FEvent.SetEvent();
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
