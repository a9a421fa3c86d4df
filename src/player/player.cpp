// The component: construction, library loading, Open/Stop and the public controls.
#include "player/player.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "mediart/fflog.h"
#include "mediaio/unicode_protocol.h"
#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/packet_queue.h"
#include "player/x11_display.h"

namespace quenlow {

namespace {
std::mutex gSDLEnvLock;  // SDL environment and SDL_Init across player instances

void SetSDLDriverEnv(const char* AName, const char* AValue) {
  // An empty name leaves the choice to SDL (and to a driver set in the environment).
  if (AValue && *AValue) setenv(AName, AValue, 1);
}
}  // namespace

void Sleep(uint32_t AMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
}

TCustomPlayer::TCustomPlayer(void* AOwner) : TFFBaseComponent(AOwner) {
  ResetFlags();
}

TCustomPlayer::~TCustomPlayer() {
  OnFileOpen = nullptr;
  OnPosition = nullptr;
  OnState = nullptr;
  OnAudioHook = nullptr;
  OnVideoHook = nullptr;
  OnFrameHook = nullptr;
  OnBeforeFindStreamInfo = nullptr;
  OnPictureShown = nullptr;
  Stop(true);
  JoinPlayThread(INFINITE);
  StopEventThread();
  if (AVLibLoaded()) FreeOptions(FOptions);
}

bool TCustomPlayer::AVLibLoaded() const {
  return FFLoader().Loaded(CPlayerLibraries) && (!FAutoLoadSDL || FSDLLoader.Loaded());
}

bool TCustomPlayer::LoadAVLib(const std::string& APath, bool AAutoLoadSDL) {
  FFLoader().SetLibraryPath(APath);
  if (!FFLoader().Load(CPlayerLibraries)) {
    std::lock_guard<std::mutex> l(FErrLock);
    FLastErrMsg = FFLoader().LastErrMsg();
    return false;
  }
  InitOptions(FOptions, Fsws_flags);
  FAutoLoadSDL = AAutoLoadSDL;
  if (AAutoLoadSDL) return LoadSDLLib(APath, CSDLLibFile);
  return true;
}

void TCustomPlayer::UnloadAVLib() {
  FreeOptions(FOptions);
  FFLoader().Unload(CPlayerLibraries);
  if (FAutoLoadSDL) UnloadSDLLib();
}

bool TCustomPlayer::LoadSDLLib(const std::string& APath, const std::string& AFile) {
  if (FSDLLoader.Load(APath, AFile)) return true;
  std::lock_guard<std::mutex> l(FErrLock);
  FLastErrMsg = FSDLLoader.LastErrMsg();
  return false;
}

void TCustomPlayer::UnloadSDLLib() { FSDLLoader.Unload(); }

void TCustomPlayer::Log(TLogLevel ALevel, const std::string& AMsg) {
  FFLogger().Log(this, ALevel, AMsg);
}

void TCustomPlayer::LogEscaped(const char* AWhere, const char* AWhat) noexcept {
  try {
    Log(TLogLevel::llFatal, std::string(AWhere) + " Exception: " + AWhat);
  } catch (...) {
    // Nothing more can be said.
  }
}

void TCustomPlayer::DoErrLog(const std::string& AErrMsg, bool ASetErrMsg) {
  Log(TLogLevel::llError, AErrMsg);
  if (ASetErrMsg) {
    std::lock_guard<std::mutex> l(FErrLock);
    FLastErrMsg = AErrMsg;
  }
}

void TCustomPlayer::ResetFlags() {
  Fscreen = nullptr;
  FState = TPlayState::psStop;
  FLastPTS = AV_NOPTS_VALUE;
  FCurrentPTS = -1;
  for (int& w : Fwanted_stream) w = -1;
  seek_by_bytes = -1;
  FSeekEvent.SetEvent();
  FSeeking = false;
  FRepeatArmed = true;
  if (!FLoading) {
    FForceFormat.clear();
    FForceInputFormat = nullptr;
    start_time = AV_NOPTS_VALUE;
    PlayTime = AV_NOPTS_VALUE;
    RepeatType = TRepeatType::rtRewind;
    VerticalFlip = false;
    audio_codec_name.clear();
    video_codec_name.clear();
    subtitle_codec_name.clear();
    FReqFrameWidth = 0;
    FReqFrameHeight = 0;
    frame_pix_fmt = -1;
    if (FFLoader().Loaded(CPlayerLibraries)) InitOptions(FOptions, Fsws_flags);
  }
}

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
  FLoading = false;
  if (FFLoader().Loaded(CPlayerLibraries)) InitOptions(FOptions, Fsws_flags);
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

bool TCustomPlayer::opt_default(const std::string& opt, const std::string& arg) {
  if (!FFLoader().Loaded(CPlayerLibraries)) {
    DoErrLog("libav not loaded.", true);
    return false;
  }
  return DefaultOption(FOptions, opt, arg) == 0;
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

void TCustomPlayer::SetAspectRatio(float AValue) {
  if (FAspectRatio == AValue) return;
  FAspectRatio = AValue;
  if (TVideoState* ivs = FVideoState) PushAspectEvent(ivs);
}

void TCustomPlayer::SetShowMode(TShowMode AValue) {
  FShowMode = AValue;
  if (TVideoState* ivs = FVideoState) ivs->show_mode = static_cast<int>(AValue);
}

void TCustomPlayer::SetStartTime(int64_t AValue) {
  if (AValue == start_time) return;
  start_time = AValue;
  if (AValue != AV_NOPTS_VALUE) Seek(AValue, {}, false);
}

void TCustomPlayer::SetForceFrameRate(const std::string& AValue) {
  if (AValue == FForceFrameRate) return;
  if (AValue.empty()) {
    FForceFrameRate.clear();
    return;
  }
  AVRational rate;
  if (ff::av_parse_video_rate(&rate, AValue.c_str()) < 0)
    throw std::runtime_error(Format("Incorrect frame rate: %s", AValue.c_str()));
  FForceFrameRate = AValue;
  TVideoState* ivs = FVideoState;
  if (ivs && ivs->video_st) {
    AVRational tb = ivs->video_dec->time_base;
    if (!tb.num) tb = ivs->video_st.load()->time_base;
    Log(TLogLevel::llInfo,
        Format("Force stream %d frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)", ivs->video_stream.load(),
               tb.num ? double(tb.den) / tb.num : 0.0, tb.den, tb.num,
               double(rate.num) / rate.den, rate.num, rate.den));
    ivs->frame_delay = double(rate.den) / rate.num;
    ivs->flush_req = 1;
  }
}

void TCustomPlayer::SetForceFormat(const std::string& AValue) {
  if (!FFLoader().Loaded(CPlayerLibraries)) {
    DoErrLog("libav not loaded.", true);
    return;
  }
  if (AValue.empty()) {
    FForceFormat.clear();
    FForceInputFormat = nullptr;
    return;
  }
  const AVInputFormat* f = ff::av_find_input_format(AValue.c_str());
  if (!f) throw std::runtime_error(Format("Unknown input format: %s", AValue.c_str()));
  FForceFormat = AValue;
  FForceInputFormat = f;
}

void TCustomPlayer::SetFrameWidth(int AValue) {
  if (AValue % 2 != 0) throw std::runtime_error("Frame size must be a multiple of 2");
  FReqFrameWidth = AValue;
}

void TCustomPlayer::SetFrameHeight(int AValue) {
  if (AValue % 2 != 0) throw std::runtime_error("Frame size must be a multiple of 2");
  FReqFrameHeight = AValue;
}

bool TCustomPlayer::UpdateDisplayRect(const SDL_Rect& R) {
  TRect r{R.x, R.y, R.x + R.w, R.y + R.h};
  std::lock_guard<std::mutex> l(FDisplayRectLock);
  if (r == FDisplayRect) return false;
  FDisplayRect = r;
  return true;
}

TRect TCustomPlayer::DisplayToActualRect(TRect ADisplayRect) {
  TVideoState* ivs = FVideoState;
  if (!ivs) return TRect{};
  TRect r = ADisplayRect;
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  std::lock_guard<std::mutex> l(FDisplayRectLock);
  const TRect& d = FDisplayRect;
  r.Left = std::clamp(r.Left, d.Left, std::max(d.Left, d.Right));
  r.Right = std::clamp(r.Right, d.Left, std::max(d.Left, d.Right));
  r.Top = std::clamp(r.Top, d.Top, std::max(d.Top, d.Bottom));
  r.Bottom = std::clamp(r.Bottom, d.Top, std::max(d.Top, d.Bottom));
  r.Left -= d.Left;
  r.Right -= d.Left;
  r.Top -= d.Top;
  r.Bottom -= d.Top;
  const int dw = d.Right - d.Left, dh = d.Bottom - d.Top;
  if (dw > 0) {
    r.Left = int(int64_t(r.Left) * FFrameWidth / dw);
    r.Right = int(int64_t(r.Right) * FFrameWidth / dw);
  }
  if (dh > 0) {
    r.Top = int(int64_t(r.Top) * FFrameHeight / dh);
    r.Bottom = int(int64_t(r.Bottom) * FFrameHeight / dh);
  }
  return r;
}

namespace {

// The picture shown last, held (with the data lock, which keeps the shown slot where it is)
// while the decoder thread is not refilling its slot: with two slots, the one just shown is
// the next one filled.
struct TShownPicture {
  TShownPicture(const TSDLLoader& sdl, TVideoState* ivs) : sdl(sdl), ivs(ivs) {
    sdl.SDL_LockMutex(ivs->pictq_mutex);
    vp = &ivs->pictq[ivs->pictq_cindex];
    while (vp->filling) sdl.SDL_CondWait(ivs->pictq_cond, ivs->pictq_mutex);
  }
  ~TShownPicture() { sdl.SDL_UnlockMutex(ivs->pictq_mutex); }
  TShownPicture(const TShownPicture&) = delete;
  TShownPicture& operator=(const TShownPicture&) = delete;
  const TSDLLoader& sdl;
  TVideoState* ivs;
  TVideoPicture* vp = nullptr;
};

}  // namespace

bool TCustomPlayer::CurrentFramePlanes(std::vector<uint8_t>& AOut, int& AWidth, int& AHeight,
                                       int64_t& APTS) {
  AOut.clear();
  AWidth = AHeight = 0;
  APTS = -1;
  LockData(INFINITE);
  TVideoState* ivs = FVideoState;
  if (!ivs || !ivs->video_st) {
    UnlockData();
    return false;
  }
  TShownPicture shown(S(), ivs);
  TVideoPicture* vp = shown.vp;
  APTS = std::llrint(vp->pts * 1000000) - ivs->StartTime;
  bool ok = false;
  if (vp->bmp) {
    S().SDL_LockYUVOverlay(vp->bmp);
    const int w = vp->width, h = vp->height;
    AOut.resize(size_t(w) * h * 3 / 2);
    uint8_t* dst = AOut.data();
    // Overlay planes: Y, V, U.
    const int planes[3] = {0, 2, 1};
    for (int p = 0; p < 3; p++) {
      const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
      const uint8_t* src = vp->bmp->pixels[planes[p]];
      for (int y = 0; y < ph; y++, dst += pw) memcpy(dst, src + y * vp->bmp->pitches[planes[p]], pw);
    }
    S().SDL_UnlockYUVOverlay(vp->bmp);
    AWidth = w;
    AHeight = h;
    ok = true;
  }
  UnlockData();
  return ok;
}

TBitmap& TCustomPlayer::CurrentFrame() {
  int64_t pts;
  return CurrentFrame(pts);
}

TBitmap& TCustomPlayer::CurrentFrame(int64_t& APTS) {
  TBitmap& bmp = FRGBConverter.Bitmap();
  APTS = -1;
  LockData(INFINITE);
  TVideoState* ivs = FVideoState;
  if (!ivs || !ivs->video_st || !ivs->video_dec) {
    UnlockData();
    bmp.SetSize(0, 0);
    return bmp;
  }
  if (ivs->rotation == 90 || ivs->rotation == 270)
    bmp.SetSize(ivs->video_dec->height, ivs->video_dec->width);
  else
    bmp.SetSize(ivs->video_dec->width, ivs->video_dec->height);
  bmp.Clear();
  TShownPicture shown(S(), ivs);
  TVideoPicture* vp = shown.vp;
  APTS = std::llrint(vp->pts * 1000000) - ivs->StartTime;
  if (vp->bmp) {
    S().SDL_LockYUVOverlay(vp->bmp);
    TAVPicture pict;
    OverlayPlanes(vp->bmp, pict);
    if (!FRGBConverter.PictureToRGB(&pict, AV_PIX_FMT_YUV420P, vp->width, vp->height, true))
      bmp.SetSize(0, 0);
    S().SDL_UnlockYUVOverlay(vp->bmp);
  }
  UnlockData();
  return bmp;
}

int TCustomPlayer::VideoHookBitsPixel() const {
  MediaAssert(FRGBConverter.BitsPixel() == FHookConverter.BitsPixel(),
              "both converters have the same bits per pixel", "Src/FFPlay");
  return FRGBConverter.BitsPixel();
}

void TCustomPlayer::SetVideoHookBitsPixel(int AValue) {
  FRGBConverter.SetBitsPixel(AValue);
  FHookConverter.SetBitsPixel(AValue);
}

}  // namespace quenlow
