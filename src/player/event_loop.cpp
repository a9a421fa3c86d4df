// SDL start-up and shut-down for a host window, the play thread's event loop, and the
// tear-down of a playback.
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "player/packet_queue.h"
#include "player/player.h"

namespace quenlow {

bool TCustomPlayer::DoSDLInit(unsigned long AScreenHandle) {
  std::lock_guard<std::mutex> lock(FSDLStateLock);
  if (AScreenHandle) {
    // SDL reads the variable again when it sets the video mode: the string stays alive (and
    // unchanged) until SDL_Quit.
    snprintf(FWindowIdEnv, sizeof FWindowIdEnv, "SDL_WINDOWID=%lu", AScreenHandle);
    putenv(FWindowIdEnv);
  }
  // No SDL_INIT_TIMER: the engine uses no SDL timer, and on this system the timer subsystem
  // is a thread that wakes every millisecond while SDL is up. SDL_Delay works without it.
  Uint32 flags = SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_NOPARACHUTE;
  if (DisableAudio) flags &= ~SDL_INIT_AUDIO;
  const bool ok = S().SDL_Init(flags) == 0;
  if (!ok) {
    S().SDL_Quit();
    if (AScreenHandle) unsetenv("SDL_WINDOWID");
    return false;
  }
  FSDLInited = true;
  FReady = true;
  char name[256];
  if (S().SDL_AudioDriverName(name, sizeof name))
    Log(TLogLevel::llDebug, Format("using audio driver: %s", name));
  FVideoBpp = 0;
  FSurfaceUnseen = false;
  if (S().SDL_VideoDriverName(name, sizeof name)) {
    Log(TLogLevel::llDebug, Format("using video driver: %s", name));
    // The dummy driver's default depth (8 bits) has no YUV overlays.
    if (strcmp(name, "dummy") == 0) {
      FVideoBpp = 32;
      FSurfaceUnseen = true;
    }
  }
  return true;
}

void TCustomPlayer::DoSDLQuit() {
  {
    std::lock_guard<std::mutex> lock(FSDLStateLock);
    FReady = false;
    FResizePending = false;
    FExposePending = false;
    if (FSDLInited && S().SDL_Quit) S().SDL_Quit();
    if (FSDLInited) unsetenv("SDL_WINDOWID");
    FSDLInited = false;
  }
  ResetFlags();
}

bool TCustomPlayer::PushUserEvent(int AType, TVideoState* arg) {
  std::lock_guard<std::mutex> lock(FSDLStateLock);
  if (!FReady) return false;
  SDL_Event ev{};
  ev.type = Uint8(AType);
  ev.user.type = Uint8(AType);
  ev.user.data1 = arg;
  if (S().SDL_PushEvent(&ev) != 0) return false;
  WakeEventLoop();
  return true;
}

void TCustomPlayer::WakeEventLoop() {
  {
    std::lock_guard<std::mutex> lock(FWakeLock);
    FWakePending = true;
  }
  FWake.notify_one();  // after the lock: the woken loop does not block on it at once
}

void TCustomPlayer::WaitForEvent() {
  // Until something is queued: an event this component pushes wakes the wait at once; SDL's
  // own (window input) are seen within 10 ms, as SDL_WaitEvent would see them. The dummy video
  // driver has no events of its own: only a stop that overtakes the loop is looked for.
  std::unique_lock<std::mutex> lock(FWakeLock);
  SDL_Event peek;
  const auto cap = std::chrono::milliseconds(FSurfaceUnseen ? 100 : 10);
  if (!FWakePending && S().SDL_PeepEvents(&peek, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0)
    FWake.wait_for(lock, cap, [this] { return FWakePending; });
  FWakePending = false;
}

void TCustomPlayer::PushQuitEvent(TVideoState* arg) { PushUserEvent(FF_QUIT_EVENT, arg); }
void TCustomPlayer::PushAspectEvent(TVideoState* arg) { PushUserEvent(FF_ASPECT_EVENT, arg); }

void TCustomPlayer::event_loop() {
  FLooping = true;
  SDL_Event event;
  for (;;) {
    WaitForEvent();
    // One event if there is one (SDL_WaitEvent would poll every 10 ms until one comes); -1
    // when SDL's queue is gone.
    S().SDL_PumpEvents();
    const int got = S().SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS);
    LockData(INFINITE);
    struct Unlock {
      TCustomPlayer* p;
      ~Unlock() { p->UnlockData(); }
    } unlock{this};
    if (FPlaybackDead) return;  // overtaken by WaitForStop: no more SDL calls here
    TVideoState* ivs = FVideoState;
    if (!ivs) {
      DoSDLQuit();
      return;
    }
    if (got < 0) {
      do_exit();
      return;
    }
    if (got == 0) continue;
    switch (event.type) {
      case SDL_QUIT:
      case FF_QUIT_EVENT:
        do_exit();
        return;
      case SDL_VIDEORESIZE: {
        int w = event.resize.w, h = event.resize.h;
        {
          std::lock_guard<std::mutex> lock(FSDLStateLock);
          if (FResizePending) {
            // The host's latest size (it may have changed again since the event was pushed).
            w = FResizeWidth;
            h = FResizeHeight;
            FResizePending = false;
          }
        }
        Fscreen = set_video_mode(ivs, w, h,
                                 SDL_HWSURFACE | SDL_RESIZABLE | SDL_ASYNCBLIT | SDL_HWACCEL);
        ScreenWidth = w;
        ScreenHeight = h;
        ivs->width = w;
        ivs->height = h;
        ivs->no_background = 1;
        if (ivs->paused) video_refresh(ivs, false);
        break;
      }
      case SDL_VIDEOEXPOSE:
        {
          std::lock_guard<std::mutex> lock(FSDLStateLock);
          FExposePending = false;
        }
        ivs->no_background = 1;
        if (ivs->paused)
          video_refresh(ivs, false);
        else
          video_display(ivs);
        FExposesDrawn++;
        break;
      case FF_ALLOC_EVENT:
        video_open(ivs, false);
        alloc_picture(ivs);
        break;
      case FF_REFRESH_EVENT:
        video_refresh(ivs, true);
        ivs->refresh = 0;
        {
          // The refresh thread, asleep until the next picture is likely due, is woken if the
          // time this refresh asked for is earlier (or it waits for this one's end).
          std::unique_lock<std::mutex> l(ivs->wake_lock);
          wake_refresh_if_late(ivs, l);
        }
        break;
      case FF_ASPECT_EVENT:
        video_open(ivs, true);
        ivs->no_background = 1;
        video_display(ivs);
        break;
      default:
        break;
    }
    if (!FVideoState) {
      // do_exit ran inside a handler (overlay allocation failure).
      return;
    }
  }
}

void TCustomPlayer::do_exit(bool AForced, uint32_t AReadLimitMs) {
  TVideoState* ivs = FVideoState;
  if (ivs) {
    stream_close(ivs, !AForced, AReadLimitMs);
    FVideoState = nullptr;
    FVideoStateCB = nullptr;
    if (AForced)
      FDeadState = ivs;  // its overlays are freed once the play thread has left SDL
    else
      release_state(ivs);
  }
  if (!AForced) DoSDLQuit();
  if (ff::av_log) ff::av_log(nullptr, AV_LOG_QUIET, "%s", "");
}

void TCustomPlayer::free_overlays(TVideoState* ivs) {
  bool any = false;
  for (const auto& vp : ivs->pictq) any = any || vp.bmp;
  // Off the thread that set the video mode (a forced stop, after that thread has gone) an
  // overlay that sdl12-compat may still hold queued is left to SDL_Quit, which destroys its
  // texture with the renderer; its own memory is lost.
  const bool can_free = !any || ready_to_free_overlays(ivs);
  if (!can_free) Log(TLogLevel::llWarning, "the overlays are left to SDL's end (not freed off the video thread)");
  for (auto& vp : ivs->pictq) {
    if (vp.bmp && can_free) S().SDL_FreeYUVOverlay(vp.bmp);
    vp.bmp = nullptr;
    ff::av_frame_free(&vp.frame);
    vp.uploaded = 0;
  }
}

bool TCustomPlayer::join_read_thread(TVideoState* ivs, uint32_t ALimitMs) {
  for (uint32_t waited = 0; !ivs->read_done; waited += 10) {
    if (waited >= ALimitMs) {
      std::lock_guard<std::mutex> l(ivs->close_lock);
      if (!ivs->read_exiting) {
        ivs->read_abandoned = true;
        return false;
      }
      // Already in its exit phase (no more input reads but the close): it ends shortly.
    }
    Sleep(10);
  }
  S().SDL_WaitThread(ivs->read_tid, nullptr);
  ivs->read_tid = nullptr;
  return true;
}

void TCustomPlayer::release_state(TVideoState* ivs) {
  if (!ivs->read_abandoned) {
    delete ivs;
    return;
  }
  // The read thread still owns the input and this record: a detached waiter frees the record
  // once the thread has ended (the thread itself touches nothing of the component).
  // Until then the thread and its waiter hold the media libraries and SDL: neither the player's
  // end (which unloads its SDL) nor the program's (FFLoadFinalize) takes them away under them.
  // The waiter joins the thread itself: the player quits SDL before the thread ends, and SDL 3
  // (under sdl12-compat) forgets its thread handles then, so SDL_WaitThread would not wait.
  // (SDL's record of the thread stays allocated: a few bytes per thread left behind.)
  const pthread_t thread = ivs->read_pthread;
  ivs->read_tid = nullptr;
  HoldLibraries();
  void* sdl = HoldModuleOf(reinterpret_cast<const void*>(S().SDL_WaitThread));
  std::thread([thread, ivs, sdl] {
    pthread_join(thread, nullptr);
    delete ivs;
    DropModule(sdl);
    ReleaseLibraries();
  }).detach();
}

void TCustomPlayer::stream_close(TVideoState* ivs, bool AFreeOverlays, uint32_t AReadLimitMs) {
  ivs->abort_request = 1;
  wake_read(ivs);
  if (!join_read_thread(ivs, AReadLimitMs)) {
    // The read thread is blocked in an input call nothing can break: stop everything else
    // here and leave the input to it.
    Log(TLogLevel::llWarning, "the input does not return; the read thread is left to end by itself");
    if (FVideoStateCB == ivs) FVideoStateCB = nullptr;
    close_stream_kind(ivs, AVMEDIA_TYPE_AUDIO);
    close_stream_kind(ivs, AVMEDIA_TYPE_VIDEO);
    close_stream_kind(ivs, AVMEDIA_TYPE_SUBTITLE);
    FDecoder.SetFileHandle(nullptr);
  }
  wake_refresh(ivs);
  wake_read(ivs);
  S().SDL_WaitThread(ivs->refresh_tid, nullptr);
  ivs->refresh_tid = nullptr;
  for (auto& sp : ivs->subpq)
    if (sp.sub.num_rects || sp.sub.rects) free_subpicture(&sp);
  if (AFreeOverlays) free_overlays(ivs);
  S().SDL_DestroyMutex(ivs->pictq_mutex);
  S().SDL_DestroyCond(ivs->pictq_cond);
  S().SDL_DestroyMutex(ivs->subpq_mutex);
  S().SDL_DestroyCond(ivs->subpq_cond);
  ivs->pictq_mutex = nullptr;
  ivs->subpq_mutex = nullptr;
}

}  // namespace quenlow
