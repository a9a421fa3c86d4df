// TCustomPlayer: the playback engine. Opens one media URL at a time and plays it into a host
// window (an X11 window id, or none: SDL's own window), reporting position and state through
// events. The stages live in their own files: packet queues, read thread, audio, video,
// presentation, event loop, subtitles and events.
#pragma once

#include <cxxabi.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "mediart/ffbase.h"
#include "mediart/ffoptions.h"
#include "mediart/formatconverter.h"
#include "mediart/libsdl.h"
#include "mediart/loghook.h"
#include "player/event_ring.h"
#include "player/host_window.h"
#include "player/player_types.h"
#include "player/sync.h"
#include "player/text_subtitles.h"

namespace quenlow {

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};


class TCustomPlayer;

using TFileOpenEvent = std::function<void(TCustomPlayer* Sender, int64_t ADuration, int AFrameWidth,
                                          int AFrameHeight, int& AScreenWidth, int& AScreenHeight)>;
using TPositionEvent = std::function<void(TCustomPlayer* Sender, int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState APlayState)>;
using TAudioHookEvent = std::function<void(TCustomPlayer* Sender, int64_t APTS, uint8_t* ASample,
                                           int ASize, int ASampleRate, int AChannels)>;
using TFrameHookEvent = std::function<void(TCustomPlayer* Sender, TAVPicture* APicture,
                                           AVPixelFormat APixFmt, int AWidth, int AHeight,
                                           int64_t APTS)>;
// ABitmap: the picture as an RGB bitmap the handler may draw on; with AUpdate left True the
// drawing replaces the picture.
using TVideoHookEvent = std::function<void(TCustomPlayer* Sender, TBitmap& ABitmap,
                                           int64_t APTS, bool& AUpdate)>;
using TBeforeFindStreamInfoEvent =
    std::function<void(TCustomPlayer* Sender, AVFormatContext* AFormatContext)>;

// Holder of the open playback's format context (exposes its streams).
class TFFDecoder {
 public:
  AVFormatContext* FileHandle() const { return FFileHandle.load(); }
  void SetFileHandle(AVFormatContext* AValue) { FFileHandle = AValue; }

 private:
  std::atomic<AVFormatContext*> FFileHandle{nullptr};
};

class TCustomPlayer : public TFFBaseComponent {
 public:
  explicit TCustomPlayer(void* AOwner = nullptr);
  ~TCustomPlayer() override;

  // Libraries.
  bool AVLibLoaded() const;
  bool LoadAVLib(const std::string& APath, bool AAutoLoadSDL = true);
  void UnloadAVLib();
  bool SDLLibLoaded() const { return FSDLLoader.Loaded(); }
  bool LoadSDLLib(const std::string& APath, const std::string& AFile);
  void UnloadSDLLib();
  // The bound SDL entry points; a caller may put its own device in place of SDL's (before
  // Open, after the library is loaded).
  TSDLLoader& SDLLoader() { return FSDLLoader; }

  // Playback.
  // AFileName: a UTF-8 file name or URL ("stream:<id>:" for the stream adapter's object).
  bool Open(const std::string& AFileName, unsigned long AScreenHandle, bool APaused = false);
  // The same for a wide file name, handed to the libraries as ffmpeg_filename gives it.
  bool Open(std::u16string_view AFileName, unsigned long AScreenHandle, bool APaused = false);
  void Stop(bool AWaitForStop);
  void Pause();
  void Resume();
  void TogglePause();
  void StepToNextFrame();
  void ToggleAudioDisplay();
  // Time seeks are exact: the first picture shown is the first one at or after the target
  // (decoded from the key frame at or before it; pictures and sound before it are dropped).
  // AExact false asks for a quick preview instead (dragging a progress bar): the key frame at
  // or before the target is shown as it is. A request made while an earlier one is still
  // being carried out replaces it. Byte seeks (sfByte) go to the nearest key frame.
  void Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd, bool AExact = true);
  void SeekRelative(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd);
  void FlushQueue();
  bool opt_default(const std::string& opt, const std::string& arg);
  TRect DisplayToActualRect(TRect ADisplayRect);
  // The picture shown last, converted to RGB (the converter's own bitmap, valid until the next
  // call; 0 x 0 without a playback with video, black while no picture was shown); APTS its
  // position, -1 without such a playback.
  TBitmap& CurrentFrame(int64_t& APTS);
  TBitmap& CurrentFrame();
  // Bits per pixel of the bitmaps of CurrentFrame and OnVideoHook (both converters).
  int VideoHookBitsPixel() const;
  void SetVideoHookBitsPixel(int AValue);
  // The picture shown last as a planar YUV 4:2:0 copy (Y, U, V planes packed), its position in
  // APTS (-1 without a picture); false without a playback with video.
  bool CurrentFramePlanes(std::vector<uint8_t>& AOut, int& AWidth, int& AHeight, int64_t& APTS);
  void UpdateScreenPosition() {}
  // The host window got a new size / was exposed: the playback's event loop sets the video
  // mode to that size (and redraws while paused) / redraws the picture. Nothing happens
  // without a playback. Callable from any thread.
  void SurfaceResized(int AWidth, int AHeight);
  void SurfaceExposed();
  // Routing of one input event of the host window while a playback owns it and HijackWndProc
  // is on: true when the event is to be swallowed (a close request); on a mouse button the
  // host gets the focus first; when the pointer comes over the window, the host shows its own
  // cursor unless HijackCursor leaves SDL's. Everything else goes on to the host's own
  // handling.
  bool RouteHostInput(THostInput AInput, IHostWindow& AHost);

  // Properties.
  const std::string& FileName() const { return FFileName; }
  std::string LastErrMsg() const {
    std::lock_guard<std::mutex> l(FErrLock);
    return FLastErrMsg;
  }
  // An error met outside the player (its source, for example): logged and kept as LastErrMsg.
  void ReportError(const std::string& AErrMsg) { DoErrLog(AErrMsg, true); }
  unsigned long ScreenHandle() const { return FScreenHandle; }
  bool HijackWndProc = true;
  bool HijackCursor = true;

  // The streams played (-1: none). A change during a playback is carried out by its read
  // thread, between two reads; the call returns when it is done (the main thread's queued
  // calls are served meanwhile). False when the index is not valid, or the playback ended.
  int AudioStreamIndex() const;
  int VideoStreamIndex() const;
  int SubtitleStreamIndex() const;
  void SetAudioStreamIndex(int AValue);
  void SetVideoStreamIndex(int AValue);
  void SetSubtitleStreamIndex(int AValue);

  // Subtitles.
  //
  // A playback offers a list of subtitles, fixed when Open returns: first the files of
  // SubtitleFiles (in that order), then the subtitle files found beside the media (see
  // FindSubtitleFiles in subtitle_files.h) under the opened file's own base name, when it is a
  // local file, and under each base name of SubtitleSearchNames, then the subtitle tracks of the
  // file in stream order. Files are read when the playback opens: a file that is no subtitle
  // file, or whose text is not UTF-8, UTF-16 with a byte-order mark or GB18030, is reported in
  // the log ("subtitle file skipped: ...") and left out. A file without video offers none.
  // The first one is shown (or the track of Fwanted_stream[AVMEDIA_TYPE_SUBTITLE]), unless
  // ShowSubtitles is false. Text subtitles (SubRip, ASS/SSA, WebVTT, timed text) are drawn
  // with their styles at the picture's size; bitmap tracks as they are.
  //
  //   player.SubtitleFiles = {"/v/extra.srt"};          // before Open (optional)
  //   player.SubtitleSearchNames = ContainerSubtitleBaseNames(container, stored_name);
  //   player.Open(...);
  //   for (const TSubtitleInfo& s : player.Subtitles()) menu.add(s.Index, s.Name);
  //   player.SelectSubtitle(2);                         // or -1 for none
  //
  // Set before Open; the component keeps them for the following playbacks.
  std::vector<std::string> SubtitleFiles;        // files the user chose
  std::vector<std::string> SubtitleSearchNames;  // more base names (paths without extension)
  bool AutoLoadSubtitles = true;                 // look for files beside the media
  bool ShowSubtitles = true;                     // false: none shown until SelectSubtitle
  // The list of the current playback (empty without one).
  std::vector<TSubtitleInfo> Subtitles() const;
  // The index in that list of the subtitle shown, -1 for none (and without a playback).
  int SubtitleIndex() const;
  // Shows subtitle AIndex of the list, or none for -1, at any time during a playback (while
  // paused the picture is drawn again at once). Returns when the change is made; false for an
  // index outside the list or without a playback.
  bool SelectSubtitle(int AIndex);

  TFFDecoder& Decoder() { return FDecoder; }
  int64_t CurrentPTS() const { return FCurrentPTS; }
  bool Paused() const;
  TPlayState PlayState() const { return FState; }
  bool Seeking() const { return FSeeking; }

  float AspectRatio() const { return FAspectRatio; }
  void SetAspectRatio(float AValue);
  TShowMode ShowMode() const { return FShowMode; }
  void SetShowMode(TShowMode AValue);
  int64_t StartTime() const { return start_time; }
  void SetStartTime(int64_t AValue);
  const std::string& ForceFrameRate() const { return FForceFrameRate; }
  void SetForceFrameRate(const std::string& AValue);
  const std::string& ForceFormat() const { return FForceFormat; }
  void SetForceFormat(const std::string& AValue);
  int FrameWidth() const { return FFrameWidth; }
  int FrameHeight() const { return FFrameHeight; }
  void SetFrameWidth(int AValue);
  void SetFrameHeight(int AValue);
  // Size of the SDL surface. Set before Open or by OnFileOpen; while a playback runs only its
  // event loop writes them (SurfaceResized).
  int ScreenWidth = 0;
  int ScreenHeight = 0;

  TAudioDriver AudioDriver = TAudioDriver::adDefault;
  TVideoDriver VideoDriver = TVideoDriver::vdDefault;
  std::atomic<int> AudioVolume{128};  // 0..128; up to 255 accepted and mixed
  std::atomic<bool> Mute{false};
  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableDisplay = false;
  bool FrameHook = false;
  bool VideoHook = false;
  std::atomic<bool> AudioHook{false};
  bool TriggerEventInMainThread = true;
  bool AutoAdjustFrameRate = true;
  bool CheckIOEOF = true;
  bool CheckIOERR = true;
  bool NegativeOneAsEOF = true;
  std::atomic<bool> Deinterlace{false};
  int64_t PlayTime = AV_NOPTS_VALUE;
  TRepeatType RepeatType = TRepeatType::rtRewind;
  std::atomic<bool> VerticalFlip{false};
  std::string VideoFilters;

  // Demuxer and decoder options.
  bool is_full_screen = false;
  int Fwanted_stream[AVMEDIA_TYPE_NB + 2] = {-1, -1, -1, -1, -1, -1, -1};
  int seek_by_bytes = -1;
  int64_t start_time = AV_NOPTS_VALUE;
  int frame_pix_fmt = -1;
  int workaround_bugs = 1;
  bool fast = false;
  bool genpts = false;
  int decoder_reorder_pts = -1;
  int framedrop = -1;
  std::string audio_codec_name, video_codec_name, subtitle_codec_name;
  int rdftspeed = 20;
  int lowres = 0;
  AVDiscard skip_loop_filter = AVDISCARD_DEFAULT;
  AVDiscard skip_frame = AVDISCARD_DEFAULT;
  AVDiscard skip_idct = AVDISCARD_DEFAULT;
  int idct_algo = 0;
  int error_recognition = 1;
  int error_concealment = 3;
  int av_sync_type = AV_SYNC_AUDIO_MASTER;

  // Events.
  TFileOpenEvent OnFileOpen;
  TPositionEvent OnPosition;
  TPlayStateEvent OnState;
  TAudioHookEvent OnAudioHook;
  // Sets OnAudioHook while the audio callback cannot be inside it (under the audio lock): the
  // way to change or clear it during a playback.
  void SetAudioHook(TAudioHookEvent AHook);
  TVideoHookEvent OnVideoHook;
  TFrameHookEvent OnFrameHook;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

  // Counters of the current (or last) playback, for statistics.
  struct TStats {
    int shown = 0, early_drops = 0, late_drops = 0;
    int onward_seeks = 0;  // exact seeks reached by decoding on, without a seek of the input
  };
  TStats Stats() const {
    return {FStatShown.load(), FStatEarly.load(), FStatLate.load(), FStatOnward.load()};
  }
  // Called on the event-loop thread each time a picture is shown (video clock, master clock).
  std::function<void(double AVideoClock, double AMasterClock)> OnPictureShown;

  // Redraws asked for by SurfaceExposed (or a subtitle change while paused) carried out so far.
  uint64_t ExposesDrawn() const { return FExposesDrawn; }
  // The playback (nil when idle); for tests and tools inspecting it.
  TVideoState* VideoState() const { return FVideoState.load(); }
  TPlayEvent& PlayEvent() { return FPlayEvent; }

 protected:
  void DoErrLog(const std::string& AErrMsg, bool ASetErrMsg);
  void Log(TLogLevel ALevel, const std::string& AMsg);
  // Runs a thread's body (or one step of it); an exception is logged and ends only that body,
  // returning AFailed: past a thread's entry it would reach SDL's C frames or std::thread and
  // end the whole program. A thread's cancellation still unwinds.
  template <class TBody>
  auto Guarded(const char* AWhere, decltype(std::declval<TBody&>()()) AFailed, TBody&& ABody) {
    try {
      return ABody();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (const std::exception& e) {
      LogEscaped(AWhere, e.what());
    } catch (...) {
      LogEscaped(AWhere, "unknown exception");
    }
    return AFailed;
  }
  void LogEscaped(const char* AWhere, const char* AWhat) noexcept;
  void DoState(TPlayState APlayState);
  void DoPosition();
  // The hooks take the playback they run for: its first buffers and pictures come before Open
  // has published it in FVideoState.
  void DoAudioHook(TVideoState* ivs, uint8_t* AData, int ASize, double APTS);
  bool DoVideoHook(TVideoState* ivs, TAVPicture* src_picture, TAVPicture* dest_picture,
                   AVPixelFormat src_pix_fmt, AVPixelFormat dest_pix_fmt, int width, int height,
                   double pts);
  void DoFrameHook(TVideoState* ivs, TAVPicture* pict, AVPixelFormat pix_fmt, int width, int height, double pts);
  void DoFileOpen();
  void CallBeforeFindStreamInfo(AVFormatContext* ic);
  void PushEvent(const TEventItem& AEvent) { FPlayEvent.PushEvent(AEvent); }
  uint32_t LockData(uint32_t AWaitTime) { return FDataLock.Lock(AWaitTime); }
  void UnlockData() { FDataLock.Unlock(); }
  void ResetFlags();
  // Records where the picture is drawn; true when that differs from the last place.
  bool UpdateDisplayRect(const SDL_Rect& R);

 private:
  friend class TPlayThreadRunner;
  friend class TEventThreadRunner;
  friend struct TPlayerAccess;

  const TSDLLoader& S() const { return FSDLLoader; }
  void WaitForStop();
  void RunPlayThread();
  struct TEventThreadCtl {
    std::atomic<bool> terminated{false}, finished{false};
  };
  void RunEventThread(std::shared_ptr<TEventThreadCtl> ACtl);
  void StopEventThread();
  void JoinPlayThread(uint32_t ATimeoutMs);
  void PushQuitEvent(TVideoState* arg);
  void PushAspectEvent(TVideoState* arg);
  bool PushUserEvent(int AType, TVideoState* arg);
  void CallDoPosition(int64_t APTS, uint32_t ASeekSerial);
  void CallDoState(TPlayState AState);
  // One event of the event thread; leave is set when the thread is to end after it.
  void DispatchEvent(const TEventItem& AItem, bool& leave);

  // Read thread (read_thread.cpp).
  bool stream_open(const std::string& AFileName, const AVInputFormat* AFormat, bool APaused);
  static int read_thread(void* arg);
  int do_read_thread(TVideoState* ivs);
  static int read_interrupt_callback(void* opaque);
  int stream_component_open(TVideoState* ivs, int stream_index);
  void stream_component_close(TVideoState* ivs, int stream_index);
  void close_stream_kind(TVideoState* ivs, AVMediaType kind);
  bool open_canceled(TVideoState* ivs);
  void stream_seek(TVideoState* ivs, int64_t pos, int64_t rel, TSeekFlags flags,
                   bool AWaitForSeekEnd, bool AExact);
  // Seeks the input to the key frame at or before ATarget (AV_TIME_BASE units).
  // AVideoStream: the picture stream whose key frame is wanted (-1: none).
  int seek_exact_keyframe(TVideoState* ivs, AVFormatContext* ic, int64_t ATarget, int AFlags,
                          int AVideoStream);
  bool stream_change_channel(TVideoState* ivs, int codec_type, int stream_index);
  // ADropUntil: the exact seek's target in seconds (NaN: nothing to drop).
  void flush_queues_with_marker(TVideoState* ivs, double ADropUntil);
  void drop_pending_sound(TVideoState* ivs, double ADropUntil, bool ALocked);
  // An exact seek to ATarget (AV_TIME_BASE units) the picture decoder reaches by decoding on,
  // without a seek of the input: queues the markers and returns true when it is one.
  bool continue_to_exact_target(TVideoState* ivs, AVFormatContext* ic, int64_t ATarget,
                                uint32_t AGen);
  void close_input(TVideoState* ivs);
  // Closes what a read thread that threw before the playback was opened had opened.
  void abandon_open(TVideoState* ivs);
  // A picture after the last seek's flush was queued or shown: the seek is over unless a newer
  // one has been asked for meanwhile (the read thread may not have marked it done yet).
  void end_seek_at_picture(TVideoState* ivs);
  // The read thread's release of its playback: stream components, subtitles, the decoder's
  // file handle, the input (the published one, else AIc opened but not yet published) and a
  // named pipe.
  void release_playback_input(TVideoState* ivs, AVFormatContext* AIc);

  // Audio (audio.cpp).
  int open_audio_output(TVideoState* ivs, AVCodecContext* avctx, AVChannelLayout& layout);
  static void sdl_audio_callback(void* opaque, Uint8* stream, int len);
  void do_audio_callback(TVideoState* ivs, Uint8* stream, int len);
  int audio_decode_frame(TVideoState* ivs, double& pts);
  int synchronize_audio(TVideoState* ivs, int samples_size);
  void update_sample_display(TVideoState* ivs, const int16_t* samples, int samples_size);

  // Video (video.cpp).
  void choose_frame_delay(TVideoState* ivs);
  static int video_thread(void* arg);
  int do_video_thread(TVideoState* ivs);
  int get_video_frame(TVideoState* ivs, AVFrame* frame, AVPacket* pkt, bool& need_packet);
  int queue_picture(TVideoState* ivs, AVFrame* src_frame, double pts1, int64_t pos);
  void alloc_picture(TVideoState* ivs);
  // Copies AFrame into vp's overlay; ARecolour re-encodes it in the same pass for the way the
  // loaded SDL shows the overlay (see overlay_colour.h).
  void copy_to_overlay(TVideoPicture* vp, const AVFrame* AFrame, TAVPicture& ASrc,
                       TAVPicture& ADst, bool ARecolour);
  // The re-encoding of vp's picture for the loaded SDL, or (AFromOverlay) back from it.
  const struct TOverlayColourMap& overlay_colour_map(const TVideoPicture* vp, bool AFromOverlay);
  void upload_picture_locked(TVideoPicture* vp);
  void upload_picture(TVideoState* ivs, TVideoPicture* vp);
  // Whether vp's overlay holds the picture's own values, converted to the screen's RGB by this
  // player (show_on_screen) instead of by SDL: classic SDL's software overlays, on a screen
  // whose pixel format the scaler writes.
  bool overlay_shows_own_values(const TVideoPicture* vp) const;
  // Converts vp's picture onto the screen surface in ARect (scaled when the sizes differ) with
  // the range and matrix of its picture, and updates that part of the window.
  // A picture not yet copied into its overlay is converted from its frame (no copy).
  void show_on_screen(TVideoState* ivs, TVideoPicture* vp, const SDL_Rect& ARect);

  // Presentation (presentation.cpp).
  static int refresh_thread(void* arg);
  int do_refresh_thread(TVideoState* ivs);
  double get_audio_clock(TVideoState* ivs);
  double get_video_clock(TVideoState* ivs);
  double get_external_clock(TVideoState* ivs);
  double get_master_clock(TVideoState* ivs);
  void video_refresh(TVideoState* ivs, bool update_queue);
  double compute_target_delay(double delay, TVideoState* ivs);
  void update_video_pts(TVideoState* ivs, double pts, int64_t pos);
  void pictq_next_picture(TVideoState* ivs);
  static void wake_refresh(TVideoState* ivs, double ADue = 0);
  // Wakes the refresh thread if it sleeps past refresh_due; AHeld holds wake_lock and is let
  // go before the thread is told.
  static void wake_refresh_if_late(TVideoState* ivs, std::unique_lock<std::mutex>& AHeld);
  static void wake_read(TVideoState* ivs);
  // Wakes the video thread waiting while paused (after a seek request or the end of a pause).
  static void wake_video(TVideoState* ivs);
  void stream_toggle_pause(TVideoState* ivs);
  int video_open(TVideoState* ivs, bool force_set_video_mode);
  // SDL_SetVideoMode, keeping ivs's overlays and the pictures in them usable under a library
  // that makes its window and renderer anew on each mode set (sdl12-compat). Play thread only.
  SDL_Surface* set_video_mode(TVideoState* ivs, int w, int h, Uint32 flags);
  // SDL_SetVideoMode, so that the library's screen texture has the new size (see
  // TSDLLoader::KeepsScreenTextureAcrossModeSets); the overlays are set_video_mode's care.
  SDL_Surface* set_mode_anew(int w, int h, Uint32 flags);
  // Whether an overlay may be freed here now. sdl12-compat keeps each displayed overlay in a
  // queue until the screen's next present, and SDL_FreeYUVOverlay walks that queue (1.2.60's
  // walk never moves past its first entry: it spins for ever while anything waits). On the
  // thread that set the video mode the screen is presented first, with the picture shown last
  // displayed again, which empties the queue; elsewhere nothing can empty it: false.
  bool ready_to_free_overlays(TVideoState* ivs);
  void video_display(TVideoState* ivs);
  void video_image_display(TVideoState* ivs);
  void video_audio_display(TVideoState* ivs);
  void fill_rectangle(int x, int y, int w, int h, Uint32 color);
  // Paints the screen outside the picture rectangle (x, y, w, h) black.
  void fill_bands(TVideoState* ivs, int x, int y, int w, int h);

  // Stream changes asked by other threads, carried out by the read thread (read_thread.cpp).
  bool stream_request(TVideoState* ivs, const TStreamRequest& ARequest);
  void serve_stream_request(TVideoState* ivs);
  void close_stream_requests(TVideoState* ivs);

  // Subtitles (subtitles.cpp).
  void build_subtitle_list(TVideoState* ivs, int* st_index);
  void show_subtitle_file(TVideoState* ivs, int AIndex);
  bool select_subtitle(TVideoState* ivs, int AIndex);
  void cache_subtitle_packet(TVideoState* ivs, const AVPacket* pkt);
  void replay_subtitle_cache(TVideoState* ivs, int stream_index);
  void free_subtitle_cache(TVideoState* ivs);
  static int subtitle_thread(void* arg);
  int do_subtitle_thread(TVideoState* ivs);
  void free_subpicture(TSubPicture* sp);
  void drop_stale_subtitles(TVideoState* ivs);
  void expire_subtitles(TVideoState* ivs);
  void draw_subtitles(TVideoState* ivs, TVideoPicture* vp);

  // Event loop (event_loop.cpp).
  bool DoSDLInit(unsigned long AScreenHandle);
  void DoSDLQuit();
  void event_loop();
  void do_exit(bool AForced = false, uint32_t AReadLimitMs = kReadStopLimitMs);
  // A read thread still inside an input call this long after the stop is left behind.
  static constexpr uint32_t kReadStopLimitMs = 1000;
  // AReadLimitMs: how long the read thread may take to end before it is left to end alone.
  void stream_close(TVideoState* ivs, bool AFreeOverlays, uint32_t AReadLimitMs);
  bool join_read_thread(TVideoState* ivs, uint32_t ALimitMs);
  void release_state(TVideoState* ivs);
  void free_overlays(TVideoState* ivs);

  TSDLLoader FSDLLoader;
  bool FAutoLoadSDL = true;
  TFFOptions FOptions;
  // Guards FOptions against being made afresh on two threads at once (the end of a playback on
  // its play thread, Open or the application on the main thread).
  std::mutex FOptionsLock;
  int Fsws_flags = 4;
  TFFDecoder FDecoder;
  TFormatConverter FRGBConverter;   // CurrentFrame (GUI thread)
  TFormatConverter FHookConverter;  // OnVideoHook (video thread)
  // Text subtitles of the current playback; kept between playbacks (the fonts load once).
  TTextSubtitleRenderer FTextSubs;

  std::atomic<TVideoState*> FVideoState{nullptr};
  std::atomic<TVideoState*> FVideoStateCB{nullptr};
  std::vector<uint8_t> FPicturePlanes;  // CurrentFrame's picture in its own values
  std::vector<int16_t> FPictureScratch;
  TVideoState* FDeadState = nullptr;  // torn down by WaitForStop; overlays freed after the join
  SDL_Surface* Fscreen = nullptr;
  // The AVPixelFormat of Fscreen when show_on_screen can write it, else -1 (set on the event
  // loop's thread, read where pictures are copied into overlays).
  std::atomic<int> FScreenFormat{-1};
  struct SwsContext* FScreenConvert = nullptr;  // show_on_screen's (event loop's thread)
  AVFrame* FScreenFrame = nullptr;              // show_on_screen's reference to a shown frame
  int FScreenConvertKey[3] = {-1, -1, -1};      // its colour details: range, matrix, height rule
  int Ffs_screen_width = 0, Ffs_screen_height = 0;
  std::atomic<int64_t> Faudio_callback_time{0};
  std::atomic<int64_t> FLastRead{0};
  // Set by a Stop while Open still connects: FLastRead := 0 alone is overwritten by the read
  // thread's next input operation, so the cancel would be lost between two of them.
  std::atomic<bool> FOpenCanceled{false};
  std::atomic<int64_t> FLastPTS{AV_NOPTS_VALUE};
  std::atomic<int64_t> FCurrentPTS{-1};
  std::atomic<TPlayState> FState{TPlayState::psStop};
  std::atomic<bool> FLooping{false};
  std::atomic<bool> FLoading{false};
  std::atomic<bool> FSeeking{false};
  // The end of PlayTime acts once until the position is below it again.
  std::atomic<bool> FRepeatArmed{true};
  // Counts seek requests; positions computed before the latest request are not delivered.
  std::atomic<uint32_t> FSeekSerial{0};
  TRect FDisplayRect;
  std::mutex FDisplayRectLock;
  TDataLock FDataLock;
  TManualEvent FSeekEvent{true};
  TManualEvent FPictEvent{true};
  TManualEvent FStopEvent{true};
  TPlayEvent FPlayEvent;

  std::string FFileName;
  mutable std::mutex FErrLock;
  std::string FLastErrMsg;
  unsigned long FScreenHandle = 0;
  std::thread::id FVideoModeThread;  // the thread that set the video mode last
  std::atomic<float> FAspectRatio{0};
  std::atomic<TShowMode> FShowMode{TShowMode::smNone};
  std::string FForceFrameRate;
  std::string FForceFormat;
  const AVInputFormat* FForceInputFormat = nullptr;
  std::atomic<int> FFrameWidth{0}, FFrameHeight{0};  // written by the event loop
  int FReqFrameWidth = 0, FReqFrameHeight = 0;

  // SDL life: the window-id string lives until SDL_Quit; the ready flag gates event pushes;
  // the dead flag keeps a play thread that was overtaken by WaitForStop out of SDL.
  std::mutex FSDLStateLock;
  bool FSDLInited = false;
  bool FReady = false;
  // One pending SDL_VIDEORESIZE / SDL_VIDEOEXPOSE from the host at a time (FSDLStateLock).
  bool FResizePending = false;
  bool FExposePending = false;
  std::atomic<uint64_t> FExposesDrawn{0};
  int FResizeWidth = 0, FResizeHeight = 0;
  std::atomic<bool> FPlaybackDead{false};
  // Wakes the event loop when this component pushes an event (SDL_WaitEvent looks at its queue
  // only every 10 ms, which made pictures up to 10 ms late, and wakes 100 times a second).
  std::mutex FWakeLock;
  std::condition_variable FWake;
  bool FWakePending = false;
  void WakeEventLoop();
  void WaitForEvent();
  char FWindowIdEnv[64] = {0};
  int FVideoBpp = 0;
  // The dummy video driver's surface is never seen: pictures are not converted onto it.
  bool FSurfaceUnseen = false;

  std::thread FPlayThread;
  std::thread FEventThread;
  std::shared_ptr<TEventThreadCtl> FEventCtl;

  std::atomic<int> FStatShown{0}, FStatEarly{0}, FStatLate{0}, FStatOnward{0};
};

// The published descendant placed on the main window.
class TRODododi : public TCustomPlayer {
 public:
  using TCustomPlayer::TCustomPlayer;
};

}  // namespace quenlow
