// Enumerations, constants and the per-playback state record shared by every stage of the
// engine (queues, read thread, audio, video, presentation, event loop).
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>

#include "mediart/ffheaders.h"
#include "player/audio_display.h"

namespace quenlow {

class TCustomPlayer;
class TVideoFilterChain;

// Describes the planes of a YV12 overlay in Y, U, V order (the overlay keeps V before U) in
// APict's first three data/linesize entries.
template <class TPicture>
void OverlayPlanes(const SDL_Overlay* AOverlay, TPicture& APict) {
  APict.data[0] = AOverlay->pixels[0];
  APict.data[1] = AOverlay->pixels[2];
  APict.data[2] = AOverlay->pixels[1];
  APict.linesize[0] = AOverlay->pitches[0];
  APict.linesize[1] = AOverlay->pitches[2];
  APict.linesize[2] = AOverlay->pitches[1];
}

enum class TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };
enum class TRepeatType { rtNone, rtStop, rtLoop, rtPause, rtRewind };
enum class TShowMode { smNone = -1, smVideo = 0, smWaves = 1, smRDFT = 2 };
enum class TAudioDriver { adDefault, adDirectSound, adWaveOut };
enum class TVideoDriver { vdDefault, vdDirectDraw, vdGDI };
enum Tav_sync_type { AV_SYNC_AUDIO_MASTER, AV_SYNC_VIDEO_MASTER, AV_SYNC_EXTERNAL_CLOCK };


// Driver names handed to SDL through the environment; the empty name leaves the choice to SDL
// (and to a driver the environment names). Audio: the desktop's sound server, or the kernel's
// sound interface straight. Video: direct access to the display's frame buffer, or drawing
// through the X server.
inline constexpr const char* CAudioDriver[3] = {"", "pulse", "alsa"};
inline constexpr const char* CVideoDriver[3] = {"", "dga", "x11"};

inline constexpr int MAX_QUEUE_SIZE = 15 * 1024 * 1024;
inline constexpr int MIN_AUDIOQ_SIZE = 20 * 16 * 1024;
inline constexpr int MIN_FRAMES = 5;
inline constexpr int PACKET_NODE_SIZE = 80;

inline constexpr int SDL_AUDIO_BUFFER_SIZE = 1024;
inline constexpr double AV_SYNC_THRESHOLD = 0.01;
inline constexpr double AV_NOSYNC_THRESHOLD = 10.0;
inline constexpr int SAMPLE_CORRECTION_PERCENT_MAX = 10;
inline constexpr int AUDIO_DIFF_AVG_NB = 20;
inline constexpr int AUDIO_BUF2_SIZE = 768000;

// Two pictures waiting to be shown, and the slot of the one shown last, kept as it is for
// redraws and snapshots (with two slots the video thread refilled it at once, and a redraw
// while paused showed a picture that was never shown in its turn).
inline constexpr int VIDEO_PICTURE_QUEUE_SIZE = 3;
inline constexpr int VIDEO_PICTURES_WAITING = 2;
// Timestamps this close before an exact seek's target count as at the target (rounding of
// millisecond time bases).
inline constexpr double kSeekTolerance = 0.0005;
// An exact seek does not decode pictures that no other picture refers to when they come more
// than this many seconds before its target: they would be dropped anyway.
inline constexpr double kSeekSkipAhead = 0.1;
inline constexpr int SUBPICTURE_QUEUE_SIZE = 4;

inline constexpr int FF_ALLOC_EVENT = SDL_USEREVENT;        // 24
inline constexpr int FF_REFRESH_EVENT = SDL_USEREVENT + 1;  // 25
inline constexpr int FF_QUIT_EVENT = SDL_USEREVENT + 2;     // 26
inline constexpr int FF_ASPECT_EVENT = SDL_USEREVENT + 3;   // 27

inline constexpr int AVERROR_OPTION_NOT_FOUND_CODE = AVERROR_OPTION_NOT_FOUND;

using AInt = std::atomic<int>;
using ADouble = std::atomic<double>;
using AInt64 = std::atomic<int64_t>;
// The streams are opened and closed by the read thread and looked at by every other one.
using AStream = std::atomic<AVStream*>;

struct TPacketNode {
  AVPacket* pkt;
  TPacketNode* next;
};

struct TPacketQueue {
  TPacketNode* first_pkt;
  TPacketNode* last_pkt;
  AInt nb_packets;  // read by the read thread without the mutex (queue limits)
  AInt size;
  AInt abort_request;
  SDL_mutex* mutex;
  SDL_cond* cond;
  // Under the mutex: the highest time of the packets taken since the last flush marker was
  // taken (INT64_MIN: none yet), and whether one of them had no time or ended the stream.
  // Tells which pictures the decoder may already have been given.
  int64_t taken_max_pts;
  int taken_untimed;
};

struct TVideoPicture {
  // Counts the writes of the slot's overlay (under pictq_mutex, with filling): the subtitle
  // drawing keeps the picture as written, to draw on it again, only for the same write.
  AInt serial;
  int blended_serial;           // the write whose overlay holds drawn subtitles (0: none)
  std::vector<uint8_t> clean;   // that write's planes before the subtitles were drawn
  double pts;
  double duration;
  int64_t pos;
  AInt skip;       // set by the decoder thread at a flush, read by the event loop
  // The first picture queued after a seek's flush: showing it ends the seek (its position is
  // the one to report), whichever of the two threads comes first.
  AInt ends_seek;
  int filling;     // the decoder thread is writing the picture (under pictq_mutex)
  SDL_Overlay* bmp;
  // The picture as decoded, until it is copied into the overlay (uploaded): when it is shown
  // on a surface, drawn on, or read (CurrentFrame). A picture dropped late, or shown on the
  // dummy driver's invisible surface, is never copied. Under pictq_mutex, with filling.
  AVFrame* frame;
  int uploaded;
  int width, height;
  int allocated;
  int reallocate;
  AVPixelFormat pix_fmt;
  AVRational sample_aspect_ratio;  // of the filter output the picture came from
  // The range and matrix (AVColorRange, AVColorSpace) of the picture in the overlay, which
  // holds it re-encoded for the loaded SDL (overlay_colour.h).
  int colour_range;
  int colour_space;
};

// One subtitle a playback offers: a subtitle track of the file or a subtitle file.
enum class TSubtitleKind { skTrack, skFile };
struct TSubtitleInfo {
  int Index = -1;             // position in the list, the number SelectSubtitle takes
  TSubtitleKind Kind = TSubtitleKind::skTrack;
  std::string Name;           // for showing: a track's title, language and format; a file's name
  int StreamIndex = -1;       // skTrack: the stream's index in the file
  std::string FileName;       // skFile: the file's path
  bool Text = true;           // text (false: bitmap subtitles, skTrack only)
};
struct TTextSubtitles;

// A stream change or subtitle selection asked from another thread and carried out by the read
// thread, the only one that puts packets into the queues it tears down and sets up.
struct TStreamRequest {
  enum TKind { rkNone, rkStream, rkSubtitle } Kind = rkNone;
  int CodecType = 0;  // rkStream: AVMediaType
  int Index = -1;     // rkStream: stream index; rkSubtitle: list index (-1: none)
};

struct TSubPicture {
  double pts;
  AVSubtitle sub;
  int serial;  // sub_serial when it was decoded: one of an earlier serial is from before a seek
};

// One playback. Created value-initialised (all zero) by stream_open, freed by do_exit.
struct TVideoState {
  uint8_t audio_buf2[AUDIO_BUF2_SIZE];

  SDL_Thread* read_tid;
  SDL_Thread* video_tid;
  SDL_Thread* refresh_tid;
  SDL_Thread* subtitle_tid;

  const AVInputFormat* iformat;
  AVFormatContext* ic;
  char filename[4096];  // UTF-8
  int pipe_fd = -1;  // a named pipe's descriptor, read as "pipe:<fd>" (closed after the input)

  AInt no_background;  // the area around the picture still holds something else: paint it black
  AInt abort_request;
  AInt paused;
  int last_paused;
  AInt seek_req;
  int seek_flags;
  int64_t seek_pos;
  int64_t seek_rel;
  // An exact seek: from the key frame at or before seek_pos, pictures and sound before it are
  // decoded and dropped. The requester writes the request under seek_lock and counts it in
  // seek_gen; a request that comes while the read thread carries out an earlier one replaces
  // it (the latest request wins, so the release of a drag lands where it was released).
  int seek_exact;
  uint32_t seek_gen;
  // The request (seek_gen) whose flush the read thread has carried out last: a picture after
  // that flush ends the seek unless a newer request has come since.
  std::atomic<uint32_t> flushed_gen;
  std::mutex seek_lock;
  // Drop targets (seconds, stream time; NaN: none), written by the read thread before it
  // queues the flush marker; the video thread and the audio callback take them at the marker.
  ADouble video_drop_until, audio_drop_until;
  double video_dropping;  // the video thread's current target
  AVFrame* video_held;    // the last picture dropped: shown when the stream ends before the target
  int64_t video_held_pts;  // its time (stream time base)
  // The time (stream time base) of the picture after the last one decoded, which a picture
  // decoded without a time takes; AV_NOPTS_VALUE when not known (none decoded since a seek).
  int64_t video_next_pts;
  double audio_dropping;  // the audio callback's current target
  // The last flush came from an exact seek: its first picture is the one at the target, not
  // one to be dropped for a later one.
  AInt flush_exact;
  // After a flush the audio clock is stale until the audio callback has decoded sound from
  // past the flush marker (audio_after_flush): meanwhile the master clock is the video clock,
  // and the audio clock reads audio_clock_hint (the exact seek's target) when there is one.
  AInt audio_clock_stale;
  // The first picture shown after a flush, once the audio clock is the new one, sets the
  // display timer from the master clock.
  AInt anchor_pending;
  // The refresh thread sleeps until refresh_due (wall-clock seconds, set by video_refresh) or
  // until woken (a picture queued, the refresh handled, pause, seek, stop); the read thread
  // sleeps while the queues are full until a consumer takes a packet (or a seek, a stop).
  std::mutex wake_lock;
  std::condition_variable refresh_cv, read_cv;
  // The video thread waits on it while paused; a seek (which it carries out while paused)
  // and the end of the pause wake it (under wake_lock).
  std::condition_variable video_pause_cv;
  bool refresh_wake, read_wake;  // under wake_lock
  double refresh_due;            // under wake_lock
  // Under wake_lock: when the refresh thread wakes next unless woken (0 while it runs). A new
  // time or a handled refresh wakes it only when that is too late.
  double refresh_wait_until;
  int audio_after_flush;
  ADouble audio_clock_hint;
  AInt read_pause_return;  // written by the read thread, read by a Resume
  AInt step;
  AInt refresh;

  int av_sync_type;
  double external_clock;
  int64_t external_clock_time;
  double audio_clock;
  ADouble audio_current_pts;
  ADouble audio_current_pts_drift;
  double video_clock;
  ADouble video_current_pts;
  ADouble video_current_pts_drift;
  int64_t video_current_pos;

  AInt audio_stream;
  AStream audio_st;
  AVCodecContext* audio_dec;
  TPacketQueue audioq;
  int audio_hw_buf_size;
  uint8_t silence_buf[1024];
  uint8_t* audio_buf;
  uint8_t* audio_buf1;
  unsigned audio_buf_size;
  int audio_buf_index;
  AInt audio_write_buf_size;
  AVPacket* audio_pkt;
  int audio_pkt_pending;  // the packet taken from the queue still has to be sent
  AVSampleFormat audio_src_fmt, audio_tgt_fmt;
  int audio_src_channels, audio_tgt_channels;
  AVChannelLayout audio_src_ch_layout, audio_tgt_ch_layout;
  int audio_src_freq, audio_tgt_freq;
  SwrContext* swr_ctx;
  AVFrame* frame;

  double audio_diff_cum;
  double audio_diff_avg_coef;
  double audio_diff_threshold;
  int audio_diff_avg_count;

  AInt show_mode;
  TAudioVisualisation vis;  // sample_array, its index, the transform, xpos (audio_display.h)

  AInt subtitle_stream;
  AInt subtitle_stream_changed;
  AStream subtitle_st;
  AVCodecContext* subtitle_dec;
  TPacketQueue subtitleq;
  TSubPicture subpq[SUBPICTURE_QUEUE_SIZE];
  AInt subpq_size;  // the event loop looks at it without the mutex
  AInt sub_serial;  // counts the seeks the subtitle thread has met (flushes of its queue)
  int subpq_rindex, subpq_windex;
  SDL_mutex* subpq_mutex;
  SDL_cond* subpq_cond;
  AInt subtitle_text;  // the open subtitle stream is text (drawn by the text renderer)

  // The subtitles offered (set by the read thread before the playback is published, then
  // read only), the events of each listed file (null for tracks), the selection.
  std::vector<TSubtitleInfo> subs;
  std::vector<std::shared_ptr<const TTextSubtitles>> sub_files;
  AInt sub_selected;
  // A file's events are timed from the start of the playback: picture time minus this.
  ADouble sub_file_offset;
  // Every packet read of each text subtitle stream (read thread only): a stream selected
  // later gets its events at once, including those already read ahead.
  std::vector<std::vector<AVPacket*>> sub_cache;

  // Requests served by the read thread (stream_request).
  std::mutex req_lock;
  std::condition_variable req_cv;
  TStreamRequest req;
  bool req_pending = false;
  bool req_closed = false;  // the read thread serves no more requests
  uint64_t req_serial = 0, req_done_serial = 0;
  bool req_result = false;

  ADouble frame_timer;
  ADouble frame_last_pts;
  double frame_last_duration;
  ADouble frame_last_dropped_pts;
  ADouble frame_last_returned_time;
  ADouble frame_last_filter_delay;
  AInt64 frame_last_dropped_pos;
  AInt frame_drops_early;
  AInt frame_drops_late;
  ADouble frame_delay;

  AInt video_stream;
  AStream video_st;
  AVCodecContext* video_dec;
  TPacketQueue videoq;
  TVideoPicture pictq[VIDEO_PICTURE_QUEUE_SIZE];
  AInt pictq_size;  // the event loop looks at it without the mutex before taking a picture
  int pictq_rindex, pictq_windex;
  AInt pictq_cindex;  // the slot of the picture shown last
  SDL_mutex* pictq_mutex;
  SDL_cond* pictq_cond;
  int rotation;  // clockwise degrees the display matrix turns the video stream (0, 90, 180, 270)
  TVideoFilterChain* out_video_filter;  // the filter chain's output (size and format)
  AInt out_w, out_h, out_fmt;          // its output link, published for video_open

  int width, height, xleft, ytop;

  TCustomPlayer* Owner;
  AInt Opened;
  int64_t StartTime;
  int64_t Duration;
  int64_t AudioDuration;
  int IsImage2, IsDevice;
  AInt IOEOFLog, IOERRLog, EventEOF, ReachEOF, Reading;
  AInt open_paused, seek_paused, seek_done, seek_flushed, flush_req;
  // Opened paused: the refresh shows the first picture and keeps it (the decoder thread queues
  // more than one before it waits) until play, a step or a seek.
  AInt open_hold;

  // Who closes the streams at the end. The read thread does it in its exit phase, unless it
  // stays blocked in an input call past the stop limit: then the stopping thread closes them
  // (read_abandoned), and the read thread, once the call returns, only closes the input and
  // touches nothing but this record. read_done is set when the read thread has finished.
  std::mutex close_lock;
  bool read_exiting = false;
  bool read_abandoned = false;
  AInt read_done;
  // The read thread's own thread (set as it starts): a thread left behind is joined through
  // it, not through SDL, whose thread handles newer SDL versions (SDL 3 under sdl12-compat)
  // invalidate at SDL_Quit, after which SDL_WaitThread returns at once without waiting.
  std::atomic<pthread_t> read_pthread{};
  // The read loop has ended (stop, or an input error that ends reading): no seek or stream
  // request is carried out any more.
  AInt read_loop_left;
  // Waits of the read thread for room in the queues that ended by their time limit rather
  // than by a wake-up.
  AInt read_wait_timeouts;
};

}  // namespace quenlow
