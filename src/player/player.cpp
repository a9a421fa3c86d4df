// The component: construction, library loading, logging, options and properties. The public
// controls are in player_controls.cpp, the access to the shown picture in player_picture.cpp.
#include "player/player.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "mediart/fflog.h"

namespace quenlow {

void Sleep(uint32_t AMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
}

// FLoading starts false, so ResetFlags also clears the user settings and, with the libraries
// already bound, rebuilds the options.
TCustomPlayer::TCustomPlayer(void* AOwner) : TFFBaseComponent(AOwner) {
  ResetFlags();
}

TCustomPlayer::~TCustomPlayer() {
  // The handlers are cleared before Stop and the joins, so no event raised during this teardown
  // reaches the owner.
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
  // Whatever made the options (the libraries may be loaded without this player's SDL): freed
  // while the libraries are bound.
  std::lock_guard<std::mutex> options(FOptionsLock);
  FreeOptions(FOptions);
  // The free functions are pointers bound from the libraries, so each is tested before the call.
  // Otherwise a component whose libraries were never loaded would call through null.
  if (FScreenConvert && ff::sws_freeContext) ff::sws_freeContext(FScreenConvert);
  FScreenConvert = nullptr;
  if (FScreenFrame && ff::av_frame_free) ff::av_frame_free(&FScreenFrame);
  FScreenFrame = nullptr;
}

bool TCustomPlayer::AVLibLoaded() const {
  // SDL counts only when this component loads it itself. With AAutoLoadSDL false, SDL is the
  // caller's concern.
  return FFLoader().Loaded(CPlayerLibraries) && (!FAutoLoadSDL || FSDLLoader.Loaded());
}

bool TCustomPlayer::LoadAVLib(const std::string& APath, bool AAutoLoadSDL) {
  FFLoader().SetLibraryPath(APath);
  // On failure the loader's message becomes LastErrMsg. FAutoLoadSDL and the options are left
  // untouched, and SDL is not tried.
  if (!FFLoader().Load(CPlayerLibraries)) {
    std::lock_guard<std::mutex> l(FErrLock);
    FLastErrMsg = FFLoader().LastErrMsg();
    return false;
  }
  {
    std::lock_guard<std::mutex> options(FOptionsLock);
    // The options are built only after the load, because InitOptions calls into the bound
    // dictionary functions.
    InitOptions(FOptions, Fsws_flags);
  }
  FAutoLoadSDL = AAutoLoadSDL;
  if (AAutoLoadSDL) return LoadSDLLib(APath, CSDLLibFile);
  return true;
}

void TCustomPlayer::UnloadAVLib() {
  {
    std::lock_guard<std::mutex> options(FOptionsLock);
    // Options and screen-conversion objects are freed before the unload, while their free
    // functions are still bound. SDL is unloaded only if LoadAVLib loaded it.
    FreeOptions(FOptions);
  }
  if (FScreenConvert && ff::sws_freeContext) ff::sws_freeContext(FScreenConvert);
  FScreenConvert = nullptr;
  if (FScreenFrame && ff::av_frame_free) ff::av_frame_free(&FScreenFrame);
  FScreenFrame = nullptr;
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
  // Called from Guarded's catch blocks. Building the string or logging may itself throw, and
  // letting that out would end the program through noexcept.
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
  // The event is set so that anything waiting for a seek to end is not left blocked after a reset.
  FSeekEvent.SetEvent();
  FSeeking = false;
  FRepeatArmed = true;
  // While a file is loading, the settings chosen for it (forced format, start time, codec names,
  // requested frame size and pixel format, options) are kept. Only the playback state above is
  // reset.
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
    if (FFLoader().Loaded(CPlayerLibraries)) {
      std::lock_guard<std::mutex> options(FOptionsLock);
      InitOptions(FOptions, Fsws_flags);
    }
  }
}

bool TCustomPlayer::opt_default(const std::string& opt, const std::string& arg) {
  if (!FFLoader().Loaded(CPlayerLibraries)) {
    DoErrLog("libav not loaded.", true);
    return false;
  }
  std::lock_guard<std::mutex> options(FOptionsLock);
  // True when the option landed in at least one dictionary.
  return DefaultOption(FOptions, opt, arg) == 0;
}

void TCustomPlayer::SetAspectRatio(float AValue) {
  // An unchanged value pushes no aspect event to the running playback.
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
  // AV_NOPTS_VALUE only records that there is no start time. Any other value starts an exact seek
  // without waiting for it to finish.
  if (AValue != AV_NOPTS_VALUE) Seek(AValue, {}, false);
}

void TCustomPlayer::SetForceFrameRate(const std::string& AValue) {
  if (AValue == FForceFrameRate) return;
  if (AValue.empty()) {
    FForceFrameRate.clear();
    return;
  }
  AVRational rate;
  // A value that does not parse throws and keeps the previous rate.
  if (ff::av_parse_video_rate(&rate, AValue.c_str()) < 0)
    throw std::runtime_error(Format("Incorrect frame rate: %s", AValue.c_str()));
  FForceFrameRate = AValue;
  TVideoState* ivs = FVideoState;
  if (ivs && ivs->video_st) {
    AVRational tb = ivs->video_dec->time_base;
    // A decoder time base with a zero numerator falls back to the stream's time base. For the log,
    // a time base of 1/25 prints as 25.00.
    if (!tb.num) tb = ivs->video_st.load()->time_base;
    Log(TLogLevel::llInfo,
        Format("Force stream %d frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)", ivs->video_stream.load(),
               tb.num ? double(tb.den) / tb.num : 0.0, tb.den, tb.num,
               double(rate.num) / rate.den, rate.num, rate.den));
    // The frame delay is the inverse of the rate. For example, "25" parses as 25/1 and gives 0.04
    // s per picture, and "30000/1001" gives about 0.0334 s.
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
  // An unknown name throws, and the forced format stays as it was.
  if (!f) throw std::runtime_error(Format("Unknown input format: %s", AValue.c_str()));
  FForceFormat = AValue;
  FForceInputFormat = f;
}

void TCustomPlayer::SetFrameWidth(int AValue) {
  // In C++, -3 % 2 is -1, so negative odd sizes are rejected as well; zero passes. Only the
  // requested size is stored, while FrameWidth reports what the event loop writes.
  if (AValue % 2 != 0) throw std::runtime_error("Frame size must be a multiple of 2");
  FReqFrameWidth = AValue;
}

void TCustomPlayer::SetFrameHeight(int AValue) {
  if (AValue % 2 != 0) throw std::runtime_error("Frame size must be a multiple of 2");
  FReqFrameHeight = AValue;
}

}  // namespace quenlow
