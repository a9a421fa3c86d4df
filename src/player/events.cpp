// State and position events: DoState, DoPosition with end detection and RepeatType, and the
// event thread that delivers the ring's items.
#include <cmath>

#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/player.h"

namespace quenlow {

void TCustomPlayer::DoState(TPlayState APlayState) {
  FState = APlayState;
  TEventItem item;
  if (OnState) {
    item.EventType = TEventType::etState;
    item.State = APlayState;
    PushEvent(item);
  } else if (APlayState == TPlayState::psStop) {
    item.EventType = TEventType::etStop;
    PushEvent(item);
  }
}

void TCustomPlayer::CallDoPosition(int64_t APTS, uint32_t ASeekSerial) {
  if (ASeekSerial != FSeekSerial) return;  // computed before a later seek request
  if (OnPosition) OnPosition(this, APTS);
}

void TCustomPlayer::CallDoState(TPlayState AState) {
  if (OnState) OnState(this, AState);
}

void TCustomPlayer::RunEventThread(std::shared_ptr<TEventThreadCtl> ACtl) {
  MaskFPExceptions();
  NameThisThread("qn-events");
  while (!ACtl->terminated) {
    TEventItem item = FPlayEvent.PopupEvent();
    bool leave = false;
    // A handler's exception (raised again here when it ran on the main thread) ends neither
    // this thread nor the program; the next events are still delivered.
    Guarded("EventThread", 0, [&] {
      DispatchEvent(item, leave);
      return 0;
    });
    if (leave) break;
    while (!ACtl->terminated && FPlayEvent.Event().WaitFor(100) == WAIT_TIMEOUT) {
    }
  }
  ACtl->terminated = true;
  ACtl->finished = true;
}

void TCustomPlayer::DispatchEvent(const TEventItem& item, bool& leave) {
  switch (item.EventType) {
    case TEventType::etPosition:
      if (TriggerEventInMainThread)
        MySynchronize([this, p = item.Position, s = item.SeekSerial] { CallDoPosition(p, s); });
      else
        CallDoPosition(item.Position, item.SeekSerial);
      break;
    case TEventType::etState:
      leave = item.State == TPlayState::psStop;
      if (TriggerEventInMainThread)
        MySynchronize([this, s = item.State] { CallDoState(s); });
      else
        CallDoState(item.State);
      break;
    case TEventType::etStop:
      leave = true;
      break;
    case TEventType::etNone:
      break;
  }
}

void TCustomPlayer::StopEventThread() {
  if (!FEventThread.joinable()) return;
  FEventCtl->terminated = true;
  // The thread may be waiting for the main thread to run a handler: keep serving it.
  while (!FEventCtl->finished) {
    if (IsMainThread())
      CheckSynchronize(5);
    else
      Sleep(1);
  }
  FEventThread.join();
}

void TCustomPlayer::DoPosition() {
  TVideoState* ivs = FVideoState;
  if (!ivs || ivs->IsImage2) return;
  // The serial first: a seek requested after this read makes the position stale (dropped on
  // delivery); one requested before has set FSeeking, which holds the report back until the
  // first picture after the seek is queued.
  const uint32_t serial = FSeekSerial;
  const bool seeking = FSeeking;
  int64_t pts;
  if (ivs->video_st) {
    pts = std::llrint(get_video_clock(ivs) * 1000000) - ivs->StartTime;
  } else if (ivs->audio_st) {
    pts = std::llrint(get_audio_clock(ivs) * 1000000) - ivs->StartTime;
    if (ivs->AudioDuration > 0 && pts >= ivs->AudioDuration && pts < ivs->Duration)
      pts = ivs->Duration;
  } else {
    return;
  }
  FCurrentPTS = pts;
  if (ivs->Duration > 0 && pts >= ivs->Duration) {
    if (FLastPTS != ivs->Duration) FLastPTS = 0;
    pts = ivs->Duration;
  }
  if (!seeking && (FLastPTS == AV_NOPTS_VALUE || std::llabs(pts - FLastPTS) > 10000)) {
    FLastPTS = pts;
    if (OnPosition) {
      TEventItem item;
      item.EventType = TEventType::etPosition;
      item.Position = pts;
      item.SeekSerial = serial;
      PushEvent(item);
    }
  }
  if (!ivs->IsDevice && ivs->EventEOF == 0 && ivs->ReachEOF == 1) {
    if (ivs->video_st) ivs->EventEOF = 1;
    DoState(TPlayState::psEnd);
  }
  // While a seek is under way the clock still shows the old place: it decides nothing.
  if (PlayTime != AV_NOPTS_VALUE && !seeking) {
    const int64_t end = start_time != AV_NOPTS_VALUE ? start_time + PlayTime : PlayTime;
    // Once per arrival at the end: pictures decoded before the rewind may still be shown and
    // move the clock there again before the rewind's picture comes.
    if (pts < end) {
      FRepeatArmed = true;
      return;
    }
    if (!FRepeatArmed.exchange(false)) return;
    auto rewind = [this] {
      if (start_time != AV_NOPTS_VALUE)
        Seek(start_time, {}, false);
      else
        Seek(0, {TSeekFlag::sfAny}, false);
    };
    switch (RepeatType) {
      case TRepeatType::rtStop: Stop(false); break;
      case TRepeatType::rtLoop: rewind(); break;
      case TRepeatType::rtPause: Pause(); break;
      case TRepeatType::rtRewind:
        Pause();
        rewind();
        break;
      case TRepeatType::rtNone: break;
    }
  }
}

}  // namespace quenlow
