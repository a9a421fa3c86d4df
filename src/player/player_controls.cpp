// The component's public controls: Open and the play thread, Stop, pause and step, seeks, and
// the choice of streams.
#include "player/player.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "mediaio/unicode_protocol.h"
#include "player/x11_display.h"

namespace quenlow {

namespace {
std::mutex gSDLEnvLock;  // SDL environment and SDL_Init across player instances

// What the player set each variable to and what the variable held before (unset: nullopt).
std::map<std::string, std::pair<std::string, std::optional<std::string>>> gSDLEnvSet;

void SetSDLDriverEnv(const char* AName, const char* AValue) {
  const char* now = getenv(AName);
  auto it = gSDLEnvSet.find(AName);
  // Set by the player and not changed since: the value before it is the user's choice.
  const bool ours = it != gSDLEnvSet.end() && now && it->second.first == now;
  if (AValue && *AValue) {
    if (!ours) gSDLEnvSet[AName] = {AValue, now ? std::optional<std::string>(now) : std::nullopt};
    else it->second.first = AValue;
    setenv(AName, AValue, 1);
    return;
  }
  // An empty name leaves the choice to SDL (and to a driver set in the environment): the
  // driver an earlier playback named goes.
  if (ours) {
    if (it->second.second) setenv(AName, it->second.second->c_str(), 1);
    else unsetenv(AName);
  }
  if (it != gSDLEnvSet.end()) gSDLEnvSet.erase(it);
}

// sdl12-compat draws the SDL 1.2 screen and its overlays through an SDL 2 renderer, which takes
// OpenGL first. Where the X server offers no direct rendering (Xvfb, a virtual machine without a
// graphics device), that OpenGL is Mesa's llvmpipe: its shaders (the overlay's YUV to RGB, the
// screen texture drawn over the window) cost some 20 ms of CPU per 1080p picture, and a 1080p
// film in a window dropped a tenth to a half of its pictures. SDL 2's software renderer with the
// window's own X framebuffer (MIT-SHM) plays it whole at a third of the CPU. The renderer
// "software" alone is not enough: SDL 2 may still put its framebuffer in an OpenGL texture,
// hence SDL_FRAMEBUFFER_ACCELERATION=0 with it. Only in a window of the player's own: drawn into
// a host's window (SDL_WINDOWID) through that X framebuffer, the picture redrawn while paused
// after an aspect change now and then did not show (some 1 in 10 tries on Xvfb; cause not found),
// so a host's window keeps SDL's choice. A GPU's OpenGL is left to SDL's own choice too, and so is
// everything when the user set either variable.
void ChooseCompatRenderer(bool ASoftware) {
  static const char* const CNames[] = {"SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"};
  static const char* const CSoftware[] = {"software", "0"};
  for (const char* name : CNames) {
    const char* now = getenv(name);
    auto it = gSDLEnvSet.find(name);
    if (now && (it == gSDLEnvSet.end() || it->second.first != now)) return;  // the user's
  }
  for (int i = 0; i < 2; ++i) SetSDLDriverEnv(CNames[i], ASoftware ? CSoftware[i] : "");
}
}  // namespace

bool TCustomPlayer::Open(const std::string& AFileName, unsigned long AScreenHandle, bool APaused) {
  MaskFPExceptions();
  if (!FFLoader().Loaded(CPlayerLibraries)) {
    DoErrLog("libav not loaded.", true);
    return false;
  }
  if (!FSDLLoader.Loaded()) {
    DoErrLog("sdl not loaded.", true);
    return false;
  }
  {
    int64_t flags = 0;
    if (FOptions.sws_opts && ff::av_opt_get_int(FOptions.sws_opts, "sws_flags", 0, &flags) >= 0)
      Fsws_flags = int(flags);
  }
  FLoading = true;
  Stop(true);
  JoinPlayThread(INFINITE);
  {
    std::lock_guard<std::mutex> l(FDisplayRectLock);
    FDisplayRect = TRect{};
  }
  bool ok;
  {
    std::lock_guard<std::mutex> lock(gSDLEnvLock);
    SetSDLDriverEnv("SDL_AUDIODRIVER", CAudioDriver[static_cast<int>(AudioDriver)]);
    SetSDLDriverEnv("SDL_VIDEODRIVER", CVideoDriver[static_cast<int>(VideoDriver)]);
    // SDL's X drivers (x11 is its choice when none is named) take the handle for a window on
    // $DISPLAY without asking; anything else there brings the process down inside SDL.
    const char* driver = getenv("SDL_VIDEODRIVER");
    const bool xDriver = !driver || !*driver || strcmp(driver, "x11") == 0 || strcmp(driver, "dga") == 0;
    if (FSDLLoader.IsCompat())
      ChooseCompatRenderer(xDriver && !DisableDisplay && AScreenHandle == 0 && !X11HasDirectRendering());
    std::string why;
    if (AScreenHandle && xDriver &&
        !X11WindowUsable(AScreenHandle, nullptr, why)) {
      DoErrLog(Format("The video surface has no usable X11 window (%s); playback needs an X display "
                      "(XWayland on a Wayland desktop)",
                      why.c_str()),
               true);
      DoSDLQuit();
      FLoading = false;
      return false;
    }
    ok = DoSDLInit(AScreenHandle);
  }
  if (!ok) {
    DoErrLog(Format("Could not initialize SDL with ScreenHandle(%lu): %s", AScreenHandle,
                    S().SDL_GetError()),
             true);
    DoSDLQuit();
    FLoading = false;
    return false;
  }
  if (DisableDisplay) {
    DisableVideo = true;
  } else {
    const SDL_VideoInfo* vi = S().SDL_GetVideoInfo();
    if (!vi) {
      DoErrLog("SDL_GetVideoInfo() failed", true);
      DoSDLQuit();
      FLoading = false;
      return false;
    }
    Ffs_screen_width = vi->current_w;
    Ffs_screen_height = vi->current_h;
  }
  S().SDL_EventState(SDL_ACTIVEEVENT, SDL_IGNORE);
  S().SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  S().SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
  S().SDL_EventState(SDL_USEREVENT, SDL_IGNORE);
  FStatShown = 0;
  FStatEarly = 0;
  FStatLate = 0;
  FStatOnward = 0;
  FPlaybackDead = false;
  FOpenCanceled = false;
  bool result = stream_open(AFileName, FForceInputFormat, APaused);
  if (result) {
    FFileName = AFileName;
    FScreenHandle = AScreenHandle;
    FDecoder.SetFileHandle(FVideoState.load()->ic);
    if (TriggerEventInMainThread)
      MySynchronize([this] { DoFileOpen(); });
    else
      DoFileOpen();
    StopEventThread();
    FEventCtl = std::make_shared<TEventThreadCtl>();
    FEventThread = std::thread(&TCustomPlayer::RunEventThread, this, FEventCtl);
    FLooping = false;
    FStopEvent.ResetEvent();
    FPlayThread = std::thread(&TCustomPlayer::RunPlayThread, this);
    while (!FLooping) Sleep(10);
  } else {
    DoSDLQuit();
  }
  // The options are made afresh while FLoading still keeps a playback that ends at once (its
  // play thread resets the flags) away from them.
  if (FFLoader().Loaded(CPlayerLibraries)) {
    std::lock_guard<std::mutex> options(FOptionsLock);
    InitOptions(FOptions, Fsws_flags);
  }
  FLoading = false;
  return result;
}

bool TCustomPlayer::Open(std::u16string_view AFileName, unsigned long AScreenHandle,
                         bool APaused) {
  return Open(ffmpeg_filename(AFileName), AScreenHandle, APaused);
}

void TCustomPlayer::DoFileOpen() {
  TVideoState* ivs = FVideoState;
  if (ivs && OnFileOpen) {
    int w = -1, h = -1;
    if (ivs->video_st && ivs->video_dec && ivs->video_dec->width > 0) {
      w = ivs->video_dec->width;
      h = ivs->video_dec->height;
      if (ivs->rotation == 90 || ivs->rotation == 270) std::swap(w, h);  // upright
    }
    OnFileOpen(this, ivs->Duration, w, h, ScreenWidth, ScreenHeight);
  }
  // A size the handler left open is the host window's inner size.
  int w = 0, h = 0;
  if (FScreenHandle && (ScreenWidth == 0 || ScreenHeight == 0) &&
      X11WindowSize(FScreenHandle, nullptr, w, h)) {
    ScreenWidth = w;
    ScreenHeight = h;
  }
}

void TCustomPlayer::RunPlayThread() {
  MaskFPExceptions();
  NameThisThread("qn-play");
  DoState(TPlayState::psPlay);
  const bool failed = Guarded("PlayThread", true, [this] {
    event_loop();
    return false;
  });
  if (failed && !FPlaybackDead) Guarded("PlayThread", 0, [this] {
    do_exit();
    return 0;
  });
  DoState(TPlayState::psStop);
  FStopEvent.SetEvent();
}

void TCustomPlayer::JoinPlayThread(uint32_t ATimeoutMs) {
  if (!FPlayThread.joinable()) return;
  if (ATimeoutMs != INFINITE) {
    uint32_t waited = 0;
    while (FStopEvent.WaitFor(10) == WAIT_TIMEOUT && waited < ATimeoutMs) {
      if (IsMainThread()) CheckSynchronize();
      waited += 10;
    }
    if (!FStopEvent.Signalled()) {
      // A play thread stuck inside SDL: leave it (and SDL) rather than hang or crash.
      Log(TLogLevel::llFatal, "play thread did not end; SDL is left initialised");
      FPlayThread.detach();
      return;
    }
  } else {
    while (FStopEvent.WaitFor(10) == WAIT_TIMEOUT)
      if (IsMainThread()) CheckSynchronize();
  }
  FPlayThread.join();
}

void TCustomPlayer::Stop(bool AWaitForStop) {
  TVideoState* ivs = FVideoState;
  if (ivs) {
    if (ivs->paused) {
      stream_toggle_pause(ivs);
      ivs->step = 0;
    }
    PushQuitEvent(ivs);
    if (AWaitForStop) WaitForStop();
  } else {
    FLastRead = 0;
    if (FLoading) FOpenCanceled = true;
    if (TVideoState* cb = FVideoStateCB) cb->abort_request = 1;
    if (AWaitForStop && FPlayThread.joinable()) {
      JoinPlayThread(INFINITE);
      DoSDLQuit();
    }
  }
}

void TCustomPlayer::WaitForStop() {
  // The limits run on the clock, not on the passes that got the lock: the play thread holds
  // the lock while it tears the playback down, and that tear-down itself is bounded (a read
  // thread that does not end in time is left behind), so the lock comes back in time.
  const auto start = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  bool forced = false;
  while (FStopEvent.WaitFor(100) == WAIT_TIMEOUT) {
    if (IsMainThread()) MyProcessMessages();
    if (!FVideoState) break;
    if (LockData(100) == WAIT_TIMEOUT) continue;
    TVideoState* ivs = FVideoState;
    if (!ivs) {
      UnlockData();
      break;
    }
    const auto ms = elapsed_ms();
    if ((ms > 1000 && ivs->Reading) || ms > 2000) {
      FPlaybackDead = true;
      WakeEventLoop();
      // The read thread has had its time already: it is waited for only briefly.
      do_exit(true, 100);
      forced = true;
      UnlockData();
      break;
    }
    PushQuitEvent(ivs);
    UnlockData();
  }
  if (forced) {
    // Wake the play thread; it sees the dead mark and leaves SDL alone.
    PushUserEvent(SDL_QUIT, nullptr);
    JoinPlayThread(3000);
    if (FPlayThread.joinable()) return;  // detached: SDL stays up, nothing more is safe
    if (FDeadState) {
      free_overlays(FDeadState);
      release_state(FDeadState);
      FDeadState = nullptr;
    }
  } else {
    JoinPlayThread(INFINITE);
  }
  DoSDLQuit();
}

void TCustomPlayer::Pause() {
  TVideoState* ivs = FVideoState;
  if (!ivs || ivs->paused) return;
  stream_toggle_pause(ivs);
  ivs->step = 0;
  DoState(TPlayState::psPause);
}

void TCustomPlayer::Resume() {
  TVideoState* ivs = FVideoState;
  if (!ivs || !ivs->paused) return;
  stream_toggle_pause(ivs);
  ivs->step = 0;
  DoState(TPlayState::psResume);
}

void TCustomPlayer::TogglePause() {
  TVideoState* ivs = FVideoState;
  if (!ivs) return;
  stream_toggle_pause(ivs);
  ivs->step = 0;
  DoState(ivs->paused ? TPlayState::psPause : TPlayState::psResume);
}

void TCustomPlayer::StepToNextFrame() {
  TVideoState* ivs = FVideoState;
  if (!ivs) return;
  if (ivs->paused) stream_toggle_pause(ivs);
  int old = ivs->step.exchange(1);
  if (old == 0) DoState(TPlayState::psStep);
}

void TCustomPlayer::ToggleAudioDisplay() {
  int mode = (static_cast<int>(FShowMode.load()) + 1) % SHOW_MODE_NB;
  if (mode < 0) mode = 0;
  FShowMode = static_cast<TShowMode>(mode);
  if (TVideoState* ivs = FVideoState) {
    ivs->show_mode = mode;
    // The area is cleared on the event-loop thread, which owns the surface.
    PushAspectEvent(ivs);
  }
}

void TCustomPlayer::Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd, bool AExact) {
  TVideoState* ivs = FVideoState;
  if (!ivs || APTS == AV_NOPTS_VALUE) return;
  int64_t target;
  const bool by_bytes = ASeekFlags.Contains(TSeekFlag::sfByte);
  if (!by_bytes) {
    int64_t pos = std::max<int64_t>(APTS, 0);
    if (ivs->ic->duration > 0 && ivs->ic->duration < pos) pos = ivs->ic->duration;
    if (ivs->ic->start_time == AV_NOPTS_VALUE || ivs->ic->start_time == 0)
      target = pos;
    else
      target = pos + ivs->ic->start_time;
  } else {
    target = APTS;
  }
  stream_seek(ivs, target, 0, ASeekFlags, AWaitForSeekEnd, AExact && !by_bytes);
}

void TCustomPlayer::SeekRelative(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  TVideoState* ivs = FVideoState;
  if (!ivs) return;
  if (ASeekFlags.Contains(TSeekFlag::sfByte)) {
    const int64_t rate = ivs->ic->bit_rate;
    double delta = rate != 0 ? ADelta * rate / 8.0 : ADelta * 180000.0;
    int64_t pos = ivs->ic->pb ? AvioTell(ivs->ic->pb) : 0;
    stream_seek(ivs, std::llrint(pos + delta), std::llrint(delta), ASeekFlags, AWaitForSeekEnd,
                false);
  } else {
    // From the position shown, in the direction asked; not before the start.
    double base = ivs->video_stream >= 0 ? get_video_clock(ivs) : get_master_clock(ivs);
    if (FSeeking) {
      // The clock still shows where the playback was before the seek under way.
      std::lock_guard<std::mutex> l(ivs->seek_lock);
      if (!(ivs->seek_flags & AVSEEK_FLAG_BYTE)) base = double(ivs->seek_pos) / 1000000;
    }
    const int64_t start = ivs->ic->start_time != AV_NOPTS_VALUE ? ivs->ic->start_time : 0;
    int64_t target = std::max<int64_t>(std::llrint((base + ADelta) * 1000000), start);
    if (ivs->ic->duration > 0) target = std::min(target, start + ivs->ic->duration);
    stream_seek(ivs, target, std::llrint(ADelta * 1000000), ASeekFlags, AWaitForSeekEnd, true);
  }
}

void TCustomPlayer::FlushQueue() {
  if (TVideoState* ivs = FVideoState) ivs->flush_req = 1;
}

bool TCustomPlayer::Paused() const {
  TVideoState* ivs = FVideoState;
  return !ivs || ivs->paused;
}

int TCustomPlayer::AudioStreamIndex() const {
  TVideoState* ivs = FVideoState;
  return ivs ? ivs->audio_stream.load() : -1;
}
int TCustomPlayer::VideoStreamIndex() const {
  TVideoState* ivs = FVideoState;
  return ivs ? ivs->video_stream.load() : -1;
}
int TCustomPlayer::SubtitleStreamIndex() const {
  TVideoState* ivs = FVideoState;
  return ivs ? ivs->subtitle_stream.load() : -1;
}
// The read thread makes the change: it alone puts packets into the queue being replaced.
static TStreamRequest StreamChange(int ACodecType, int AIndex) {
  TStreamRequest r;
  r.Kind = TStreamRequest::rkStream;
  r.CodecType = ACodecType;
  r.Index = AIndex;
  return r;
}
void TCustomPlayer::SetAudioStreamIndex(int AValue) {
  TVideoState* ivs = FVideoState;
  if (ivs && AValue != ivs->audio_stream) stream_request(ivs, StreamChange(AVMEDIA_TYPE_AUDIO, AValue));
}
void TCustomPlayer::SetVideoStreamIndex(int AValue) {
  TVideoState* ivs = FVideoState;
  if (ivs && AValue != ivs->video_stream) stream_request(ivs, StreamChange(AVMEDIA_TYPE_VIDEO, AValue));
}
void TCustomPlayer::SetSubtitleStreamIndex(int AValue) {
  TVideoState* ivs = FVideoState;
  if (ivs && AValue != ivs->subtitle_stream)
    stream_request(ivs, StreamChange(AVMEDIA_TYPE_SUBTITLE, AValue));
}

}  // namespace quenlow
