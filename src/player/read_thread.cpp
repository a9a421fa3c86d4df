// Demuxing: stream_open, the read thread, the interrupt callback, opening and closing of the
// stream components, seek requests and stream switching.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <cstring>

#include "mediart/ff_stubs.h"
#include "mediart/fferrors.h"
#include "mediaio/custom_io.h"
#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/packet_queue.h"
#include "player/named_pipe.h"
#include "player/player.h"
#include "player/video_filters.h"
#include "player/subtitle_source.h"

namespace quenlow {

static void close_named_pipe(TVideoState* ivs) {
  if (ivs->pipe_fd >= 0) ::close(ivs->pipe_fd);
  ivs->pipe_fd = -1;
}

bool TCustomPlayer::stream_open(const std::string& AFileName, const AVInputFormat* AFormat,
                                bool APaused) {
  MediaAssert(FVideoState == nullptr, "no current playback", "Src/FFPlay");
  TVideoState* ivs = new (std::nothrow) TVideoState{};
  if (!ivs) {
    DoErrLog("av_mallocz() failed.", true);
    return false;
  }
  ivs->Owner = this;
  if (APaused) {
    ivs->paused = 1;
    ivs->open_paused = 1;
    ivs->step = 0;
  }
  snprintf(ivs->filename, sizeof ivs->filename, "%s", AFileName.c_str());
  ivs->iformat = AFormat;
  ivs->ytop = 0;
  ivs->xleft = 0;
  ivs->audio_stream = ivs->video_stream = ivs->subtitle_stream = -1;
  ivs->pictq_mutex = S().SDL_CreateMutex();
  ivs->pictq_cond = S().SDL_CreateCond();
  ivs->subpq_mutex = S().SDL_CreateMutex();
  ivs->subpq_cond = S().SDL_CreateCond();
  ivs->av_sync_type = av_sync_type;
  ivs->frame_last_dropped_pts = double(AV_NOPTS_VALUE);
  ivs->frame_last_pts = double(AV_NOPTS_VALUE);
  ivs->video_drop_until = ivs->audio_drop_until = NAN;
  ivs->video_dropping = ivs->audio_dropping = NAN;
  auto destroy_sync = [this, ivs] {
    S().SDL_DestroyMutex(ivs->pictq_mutex);
    S().SDL_DestroyCond(ivs->pictq_cond);
    S().SDL_DestroyMutex(ivs->subpq_mutex);
    S().SDL_DestroyCond(ivs->subpq_cond);
  };
  ivs->read_tid = S().SDL_CreateThread(read_thread, ivs);
  if (!ivs->read_tid) {
    DoErrLog("SDL_CreateThread() failed.", true);
    destroy_sync();
    delete ivs;
    return false;
  }
  while (ivs->Opened == 0) {
    if (IsMainThread()) MyProcessMessages();
    Sleep(10);
  }
  if (ivs->Opened > 0) {
    FVideoState = ivs;
    ivs->refresh_tid = S().SDL_CreateThread(refresh_thread, ivs);
    return true;
  }
  while (ivs->Opened == -1) {
    if (IsMainThread()) MyProcessMessages();
    Sleep(10);
  }
  S().SDL_WaitThread(ivs->read_tid, nullptr);
  destroy_sync();
  delete ivs;
  return false;
}

int TCustomPlayer::read_thread(void* arg) {
  MaskFPExceptions();
  NameThisThread("qn-read");
  auto* ivs = static_cast<TVideoState*>(arg);
  TCustomPlayer* self = ivs->Owner;
  const int r = self->Guarded("ReadThread", -1, [&] { return self->do_read_thread(ivs); });
  // A read thread that failed that way ends its playback as a read error would.
  if (r == -1 && !ivs->abort_request && !ivs->read_abandoned) self->PushQuitEvent(ivs);
  return r;
}

int TCustomPlayer::read_interrupt_callback(void* opaque) {
  // The opaque pointer is the playback: a read thread left blocked by a stop outlives the
  // component's interest in it, and must not reach the component once it is aborted.
  auto* ivs = static_cast<TVideoState*>(opaque);
  if (ivs->abort_request == 1) {
    if (!ivs->read_abandoned) ivs->Owner->Log(TLogLevel::llInfo, "connecting/reading broken");
    return 1;
  }
  TCustomPlayer* self = ivs->Owner;
  if (self->FOpenCanceled) {
    self->Log(TLogLevel::llInfo, "connecting/reading canceled");
    return 1;
  }
  const int64_t last = self->FLastRead;
  if (last == INT64_MAX || self->ReadTimeout() <= 0) return 0;
  if (ff::av_gettime() - last <= int64_t(self->ReadTimeout()) * 1000) return 0;
  self->Log(TLogLevel::llInfo,
            last != 0 ? "connecting/reading timeout" : "connecting/reading canceled");
  return 1;
}

void TCustomPlayer::flush_queues_with_marker(TVideoState* ivs, double ADropUntil) {
  // The consumers take the targets when they meet the marker queued below.
  ivs->video_drop_until = ADropUntil;
  ivs->audio_drop_until = ADropUntil;
  ivs->flush_exact = std::isnan(ADropUntil) ? 0 : 1;
  if (ivs->audio_stream >= 0) {
    packet_queue_flush(S(), &ivs->audioq);
    packet_queue_put(S(), &ivs->audioq, FlushPacket());
    // A packet the audio callback took before the seek is not sent, nor is the sound it
    // decoded before; the callback runs under the audio lock.
    S().SDL_LockAudio();
    ivs->audio_pkt_pending = 0;
    ivs->audio_buf_index = int(ivs->audio_buf_size);
    ivs->audio_clock_hint = ADropUntil;
    ivs->audio_clock_stale = 1;
    ivs->audio_after_flush = 0;
    S().SDL_UnlockAudio();
  }
  if (ivs->subtitle_stream >= 0) {
    // The events queued for display go now (they may fill the queue the subtitle thread waits
    // on); the thread counts once more when it meets the marker, for those it was decoding.
    ivs->sub_serial++;
    packet_queue_flush(S(), &ivs->subtitleq);
    packet_queue_put(S(), &ivs->subtitleq, FlushPacket());
  }
  if (ivs->video_stream >= 0) {
    ivs->seek_flushed = 0;
    packet_queue_flush(S(), &ivs->videoq);
    packet_queue_put(S(), &ivs->videoq, FlushPacket());
    FPictEvent.ResetEvent();
  }
}

// The read thread's pauses after the end of the input or a failed read: they end early for a
// seek (one asked for at the end of a file, or of a short file read whole while paused, waited
// up to 100 ms for the pause to run out), a flush or a stop.
static void idle(TVideoState* ivs, int AMs) {
  std::unique_lock<std::mutex> l(ivs->wake_lock);
  ivs->read_cv.wait_for(l, std::chrono::milliseconds(AMs), [&] {
    return ivs->abort_request || ivs->seek_req || ivs->flush_req;
  });
}

int TCustomPlayer::do_read_thread(TVideoState* ivs) {
  int ret = 0;
  int err;
  bool eof = false;
  AVFormatContext* ic = nullptr;
  AVPacket* pkt = ff::av_packet_alloc();
  int st_index[AVMEDIA_TYPE_NB];
  for (int& i : st_index) i = -1;
  const bool has_ic_name = true;
  (void)has_ic_name;

  ic = ff::avformat_alloc_context();
  if (!ic || !pkt) {
    std::lock_guard<std::mutex> l(FErrLock);
    FLastErrMsg = "av_mallocz() failed.";
    ret = -1;
    goto fail;
  }
  ic->interrupt_callback.callback = read_interrupt_callback;
  ic->interrupt_callback.opaque = ivs;
  if (FReqFrameWidth && FReqFrameHeight)
    opt_default("video_size", Format("%dx%d", FReqFrameWidth, FReqFrameHeight));
  if (frame_pix_fmt != -1)
    opt_default("pixel_format", ff::av_get_pix_fmt_name(AVPixelFormat(frame_pix_fmt)));

  FLastRead = ff::av_gettime();
  // A scheme of the program's protocol table ("stream:", "unicode:") is read through a custom
  // IO context; the interrupt callback set above is polled around each of its calls.
  {
    std::string url = ivs->filename;
    ivs->pipe_fd = OpenNamedPipe(ivs->filename, url);
    err = open_input_url(&ic, url.c_str(), ivs->iformat, &FOptions.format_opts);
  }
  if (err < 0) {
    std::lock_guard<std::mutex> l(FErrLock);
    FLastErrMsg = print_error(ivs->filename, err);
    ic = nullptr;  // freed by open_input_url
    ret = -1;
    goto fail;
  }
  {
    const AVDictionaryEntry* t =
        ff::av_dict_get(FOptions.format_opts, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    if (t) Log(TLogLevel::llError, Format("Option %s not found, ignored.", t->key));
  }
  ivs->ic = ic;
  if (open_canceled(ivs)) {
    ret = -1;
    goto fail;
  }
  if (genpts) ic->flags |= AVFMT_FLAG_GENPTS;
  if (OnBeforeFindStreamInfo) CallBeforeFindStreamInfo(ic);

  {
    // Ask every decoder for stereo where this library generation offers a way to; the
    // resampler downmixes whatever comes out otherwise.
    const AVClass* cls = ff::avcodec_get_class();
    if (ff::av_opt_find(&cls, "downmix", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      ff::av_dict_set(&FOptions.codec_opts, "downmix", "stereo", 0);
    const unsigned orig_nb_streams = ic->nb_streams;
    AVDictionary** opts = setup_find_stream_info_opts(ic, FOptions.codec_opts);
    FLastRead = ff::av_gettime();
    err = ff::avformat_find_stream_info(ic, opts);
    if (opts) {
      for (unsigned i = 0; i < orig_nb_streams; i++) ff::av_dict_free(&opts[i]);
      ff::av_freep(&opts);
    }
    if (err < 0) {
      std::lock_guard<std::mutex> l(FErrLock);
      FLastErrMsg = Format("%s: could not find codec parameters", ivs->filename);
      ret = -1;
      goto fail;
    }
  }
  if (open_canceled(ivs)) {
    ret = -1;
    goto fail;
  }
  reset_input_io_error(ic);
  if (seek_by_bytes < 0) seek_by_bytes = (ic->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;
  ivs->IsImage2 = strcmp(ic->iformat->name, "image2") == 0;
  ivs->IsDevice = strcmp(ic->iformat->name, "vfwcap") == 0 ||
                  strcmp(ic->iformat->name, "vfwcapture") == 0 ||
                  strcmp(ic->iformat->name, "video4linux2,v4l2") == 0;
  ivs->StartTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  ivs->Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;

  if (start_time != AV_NOPTS_VALUE) {
    int64_t timestamp = start_time;
    if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
    FLastRead = ff::av_gettime();
    // The streams open below queue their flush markers: they start dropping up to the start.
    if (seek_exact_keyframe(ivs, ic, timestamp, 0, ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)) < 0)
      DoErrLog(Format("%s: could not seek to position %0.3f", ivs->filename,
                      double(timestamp) / 1000000),
               false);
    else
      ivs->video_drop_until = ivs->audio_drop_until = double(timestamp) / 1000000;
  }
  for (unsigned i = 0; i < ic->nb_streams; i++) ic->streams[i]->discard = AVDISCARD_ALL;
  if (!DisableVideo)
    st_index[AVMEDIA_TYPE_VIDEO] = ff::av_find_best_stream(
        ic, AVMEDIA_TYPE_VIDEO, Fwanted_stream[AVMEDIA_TYPE_VIDEO], -1, nullptr, 0);
  if (!DisableAudio)
    st_index[AVMEDIA_TYPE_AUDIO] =
        ff::av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, Fwanted_stream[AVMEDIA_TYPE_AUDIO],
                                st_index[AVMEDIA_TYPE_VIDEO], nullptr, 0);
  // The subtitles offered (tracks and files beside the media) and the one shown first.
  build_subtitle_list(ivs, st_index);
  FVideoStateCB = ivs;
  ivs->show_mode = static_cast<int>(FShowMode.load());
  if (st_index[AVMEDIA_TYPE_AUDIO] >= 0)
    stream_component_open(ivs, st_index[AVMEDIA_TYPE_AUDIO]);
  {
    int r = -1;
    if (st_index[AVMEDIA_TYPE_VIDEO] >= 0) r = stream_component_open(ivs, st_index[AVMEDIA_TYPE_VIDEO]);
    if (ivs->show_mode == SHOW_MODE_NONE) ivs->show_mode = r < 0 ? SHOW_MODE_RDFT : SHOW_MODE_VIDEO;
  }
  if (st_index[AVMEDIA_TYPE_SUBTITLE] >= 0)
    stream_component_open(ivs, st_index[AVMEDIA_TYPE_SUBTITLE]);
  if (ivs->video_stream < 0 && ivs->audio_stream < 0) {
    std::lock_guard<std::mutex> l(FErrLock);
    FLastErrMsg = Format("%s: could not open codecs, no stream to play.", ivs->filename);
    ret = -1;
    goto fail;
  }
  if (open_canceled(ivs)) {
    ret = -1;
    goto fail;
  }
  ivs->Opened = 1;

  // Main loop.
  while (!ivs->abort_request) {
    serve_stream_request(ivs);
    if (ivs->paused != ivs->last_paused) {
      ivs->last_paused = ivs->paused;
      if (ivs->paused)
        ivs->read_pause_return = ff::av_read_pause(ic);
      else
        ff::av_read_play(ic);
      if (ivs->abort_request) break;
    }
    if (ivs->paused && (strcmp(ic->iformat->name, "rtsp") == 0 ||
                        (ic->pb && strncmp(ivs->filename, "mmsh:", 5) == 0))) {
      Sleep(10);
      continue;
    }
    if (ivs->seek_req) {
      int64_t seek_target, seek_rel;
      int seek_flags;
      bool exact;
      uint32_t gen;
      {
        std::lock_guard<std::mutex> l(ivs->seek_lock);
        seek_target = ivs->seek_pos;
        seek_rel = ivs->seek_rel;
        seek_flags = ivs->seek_flags;
        exact = ivs->seek_exact != 0;
        gen = ivs->seek_gen;
      }
      FLastRead = ff::av_gettime();
      reset_input_io_error(ic);
      int r;
      const bool by_bytes = (seek_flags & AVSEEK_FLAG_BYTE) != 0;
      if (!by_bytes) {
        // Exact seeks and quick previews alike start at the key frame at or before the target.
        r = seek_exact_keyframe(ivs, ic, seek_target, seek_flags, ivs->video_stream);
      } else {
        const int64_t seek_min = seek_rel > 0 ? seek_target - seek_rel + 2 : INT64_MIN;
        const int64_t seek_max = seek_rel < 0 ? seek_target - seek_rel - 2 : INT64_MAX;
        r = ic->iformat->read_seek2
                ? ff::avformat_seek_file(ic, -1, seek_min, seek_target, seek_max, seek_flags)
                : -1;
        if (r < 0) r = ff::av_seek_frame(ic, -1, seek_target, seek_flags | AVSEEK_FLAG_BACKWARD);
        if (r < 0) r = ff::av_seek_frame(ic, -1, seek_target, seek_flags & ~AVSEEK_FLAG_BACKWARD);
      }
      // A stop may have come while the input was busy: nothing more is done for the seek.
      if (ivs->abort_request) break;
      if (r < 0) {
        DoErrLog(Format("%s: error while seeking", ivs->filename), false);
        ivs->seek_flushed = 1;  // nothing flushed: the next picture ends the seek
        if (ivs->video_stream >= 0) FPictEvent.SetEvent();
      } else {
        // Marked done before the markers go out: the first picture after the flush, which may
        // come at once, ends a paused seek only when it sees the mark.
        ivs->seek_done = 1;
        flush_queues_with_marker(ivs, exact && !by_bytes ? double(seek_target) / 1000000 : NAN);
        ivs->flush_req = 0;
      }
      ivs->IOEOFLog = 0;
      ivs->IOERRLog = 0;
      ivs->ReachEOF = 0;
      ivs->seek_done = 1;
      eof = false;
      bool newer;
      {
        // A request that came meanwhile is carried out at the next pass; this one is done.
        std::lock_guard<std::mutex> l(ivs->seek_lock);
        newer = ivs->seek_gen != gen;
        if (!newer) ivs->seek_req = 0;
      }
      if (!newer) {
        FSeekEvent.SetEvent();
        if (ivs->video_stream < 0) FSeeking = false;
      }
    } else if (ivs->flush_req) {
      ivs->seek_done = 1;
      flush_queues_with_marker(ivs, NAN);
      ivs->flush_req = 0;
    }
    {
      auto full = [&] {
        if (ivs->audioq.size + ivs->videoq.size + ivs->subtitleq.size > MAX_QUEUE_SIZE)
          return true;
        const bool a = ivs->audio_stream < 0 || ivs->audioq.size > MIN_AUDIOQ_SIZE;
        const bool v = ivs->video_stream < 0 || ivs->videoq.nb_packets > MIN_FRAMES;
        const bool s = ivs->subtitle_stream < 0 || ivs->subtitleq.nb_packets > MIN_FRAMES;
        return a && v && s;
      };
      if (full()) {
        // Until a consumer takes a packet (or a seek, a pause, a stop); at most 100 ms.
        std::unique_lock<std::mutex> l(ivs->wake_lock);
        ivs->read_cv.wait_for(l, std::chrono::milliseconds(100), [&] {
          return ivs->read_wake || ivs->abort_request || ivs->seek_req || ivs->flush_req ||
                 ivs->paused != ivs->last_paused;
        });
        ivs->read_wake = false;
        continue;
      }
    }
    if (eof) {
      if (ivs->video_stream >= 0) {
        packet_queue_put_nullpacket(S(), &ivs->videoq, ivs->video_stream);
        FPictEvent.SetEvent();
      }
      if (ivs->audio_stream >= 0 && ivs->audio_dec &&
          (ivs->audio_dec->codec->capabilities & AV_CODEC_CAP_DELAY))
        packet_queue_put_nullpacket(S(), &ivs->audioq, ivs->audio_stream);
      idle(ivs, 10);
      if (ivs->audioq.size + ivs->videoq.size + ivs->subtitleq.size == 0 && !ivs->ReachEOF) {
        ivs->ReachEOF = 1;
        wake_refresh(ivs);  // the end is reported at the next refresh
      }
      eof = false;
      continue;
    }
    ivs->Reading = 1;
    FLastRead = ff::av_gettime();
    int r = ff::av_read_frame(ic, pkt);
    ivs->Reading = 0;
    if (ivs->abort_request) break;
    if (r < 0) {
      if (ivs->video_stream >= 0) FPictEvent.SetEvent();
      auto log_eof = [&] {
        if (!ivs->IOEOFLog && !ivs->IsImage2) {
          ivs->IOEOFLog = 1;
          Log(TLogLevel::llInfo, Format("reach end of file: %s", ivs->filename));
        }
      };
      if (r == AVERROR(EAGAIN)) {
        reset_input_io_error(ic);
      } else if (r == AVERROR_EOF || r == AVERROR(EPIPE)) {
        eof = true;
        log_eof();
      } else if (ic->pb && ic->pb->error == AVERROR(EAGAIN)) {
        reset_input_io_error(ic);
      } else if (ic->pb && ff::avio_feof(ic->pb)) {
        if (CheckIOEOF) {
          eof = true;
          log_eof();
        } else {
          reset_input_io_error(ic);
        }
      } else {
        if (!ivs->IOERRLog && !ivs->IsImage2) {
          ivs->IOERRLog = 1;
          DoErrLog(Format("error #%d while reading file: %s", r, ivs->filename), false);
        }
        if (r == -1 && NegativeOneAsEOF) eof = true;
      }
      // A read taken as the end (-1 with NegativeOneAsEOF: how a container served through the
      // stream adapter ends) is the end, not an error that stops reading for good: otherwise
      // such a playback never reaches psEnd and cannot be sought back.
      if (ic->pb && ic->pb->error) {
        if (CheckIOERR && !eof) break;
        reset_input_io_error(ic);
      }
      idle(ivs, 100);
      continue;
    }
    cache_subtitle_packet(ivs, pkt);
    if (pkt->stream_index == ivs->audio_stream)
      packet_queue_put(S(), &ivs->audioq, pkt);
    else if (pkt->stream_index == ivs->video_stream)
      packet_queue_put(S(), &ivs->videoq, pkt);
    else if (pkt->stream_index == ivs->subtitle_stream)
      packet_queue_put(S(), &ivs->subtitleq, pkt);
    else
      ff::av_packet_unref(pkt);
  }
  FLastRead = INT64_MAX;
  while (!ivs->abort_request) {
    serve_stream_request(ivs);
    Sleep(10);
  }
  ret = 0;

fail:
  close_stream_requests(ivs);
  {
    bool abandoned;
    {
      std::lock_guard<std::mutex> l(ivs->close_lock);
      abandoned = ivs->read_abandoned;
      ivs->read_exiting = !abandoned;
    }
    if (abandoned) {
      // The stop went on without this thread: it closed the streams and released the
      // component. Only the input is left to close.
      if (ivs->ic) ic = ivs->ic;
      ivs->ic = nullptr;
      if (ic) close_input_url(&ic);
      close_named_pipe(ivs);
      free_subtitle_cache(ivs);
      ff::av_packet_free(&pkt);
      ivs->read_done = 1;
      return 0;
    }
  }
  if (ivs->Opened != 1) ivs->Opened = -1;
  FLastRead = INT64_MAX;
  if (ic) ic->interrupt_callback.callback = nullptr;
  if (FVideoStateCB == ivs) FVideoStateCB = nullptr;
  if (ivs->audio_stream >= 0) stream_component_close(ivs, ivs->audio_stream);
  if (ivs->video_stream >= 0) stream_component_close(ivs, ivs->video_stream);
  if (ivs->subtitle_stream >= 0) stream_component_close(ivs, ivs->subtitle_stream);
  FTextSubs.Clear();
  free_subtitle_cache(ivs);
  FDecoder.SetFileHandle(nullptr);
  if (ivs->ic) {
    close_input(ivs);
    ic = nullptr;
  } else if (ic) {
    close_input_url(&ic);
  }
  close_named_pipe(ivs);
  ff::av_packet_free(&pkt);
  if (ret != 0) PushQuitEvent(ivs);
  if (ivs->Opened == -1) ivs->Opened = -2;
  ivs->read_done = 1;
  return 0;
}

static int seek_at_or_before(AVFormatContext* ic, int64_t ATarget, int AFlags) {
  // A target before the first key frame has none at or before it: then the first one after
  // it is taken (the pictures up to the target are dropped anyway).
  const int flags = AFlags & ~(AVSEEK_FLAG_ANY | AVSEEK_FLAG_FRAME | AVSEEK_FLAG_BACKWARD);
  int r = ff::avformat_seek_file(ic, -1, INT64_MIN, ATarget, ATarget, flags);
  if (r < 0) r = ff::av_seek_frame(ic, -1, ATarget, flags | AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = ff::av_seek_frame(ic, -1, ATarget, flags);
  return r;
}

// 1 when the first packet of the picture stream read from here is a key frame, 0 when it is
// not, -1 when none comes (end of the input, error, or too many packets of other streams).
static int first_picture_packet_is_key(AVFormatContext* ic, int AVideoStream, AVPacket* APkt) {
  for (int n = 0; n < 2000; n++) {
    if (ff::av_read_frame(ic, APkt) < 0) return -1;
    const bool video = APkt->stream_index == AVideoStream;
    const bool key = (APkt->flags & AV_PKT_FLAG_KEY) != 0;
    ff::av_packet_unref(APkt);
    if (video) return key ? 1 : 0;
  }
  return -1;
}

int TCustomPlayer::seek_exact_keyframe(TVideoState* ivs, AVFormatContext* ic, int64_t ATarget,
                                       int AFlags, int AVideoStream) {
  int r = seek_at_or_before(ic, ATarget, AFlags);
  if (r < 0 || AVideoStream < 0) return r;
  // Demuxers without an index (MPEG-TS) land on any packet, where no picture can be decoded
  // until the next key frame. Such a landing is checked (reading ahead a little) and the seek
  // goes back by growing steps until the picture stream starts with a key frame.
  AVPacket* pkt = ff::av_packet_alloc();
  if (!pkt) return r;
  const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  int64_t at = ATarget, step = AV_TIME_BASE;
  for (int tries = 0; tries < 12 && !ivs->abort_request; tries++) {
    if (first_picture_packet_is_key(ic, AVideoStream, pkt) != 0 || at <= start) break;
    at = std::max(start, at - step);
    step *= 2;
    FLastRead = ff::av_gettime();
    if (seek_at_or_before(ic, at, AFlags) < 0) break;
  }
  ff::av_packet_free(&pkt);
  FLastRead = ff::av_gettime();
  reset_input_io_error(ic);
  return seek_at_or_before(ic, at, AFlags);
}

bool TCustomPlayer::open_canceled(TVideoState* ivs) {
  // The library does not always fail an operation whose reads were interrupted (a demuxer
  // may take the short input as complete): a Stop during the open ends it here.
  if (!FOpenCanceled && !ivs->abort_request) return false;
  std::lock_guard<std::mutex> l(FErrLock);
  FLastErrMsg = print_error(ivs->filename, AVERROR_EXIT);
  return true;
}

void TCustomPlayer::close_input(TVideoState* ivs) {
  if (ivs->ic) {
    close_input_url(&ivs->ic);
    ivs->ic = nullptr;
  }
}

void TCustomPlayer::CallBeforeFindStreamInfo(AVFormatContext* ic) {
  if (TriggerEventInMainThread)
    MySynchronize([this, ic] {
      if (OnBeforeFindStreamInfo) OnBeforeFindStreamInfo(this, ic);
    });
  else if (OnBeforeFindStreamInfo)
    OnBeforeFindStreamInfo(this, ic);
}

int TCustomPlayer::stream_component_open(TVideoState* ivs, int stream_index) {
  AVFormatContext* ic = ivs->ic;
  if (stream_index < 0 || unsigned(stream_index) >= ic->nb_streams) return -1;
  AVStream* st = ic->streams[stream_index];
  AVCodecContext* avctx = ff::avcodec_alloc_context3(nullptr);
  if (!avctx) return -1;
  if (ff::avcodec_parameters_to_context(avctx, st->codecpar) < 0) {
    ff::avcodec_free_context(&avctx);
    return -1;
  }
  avctx->pkt_timebase = st->time_base;
  const AVCodec* codec = ff::avcodec_find_decoder(avctx->codec_id);
  const std::string& forced = avctx->codec_type == AVMEDIA_TYPE_AUDIO   ? audio_codec_name
                              : avctx->codec_type == AVMEDIA_TYPE_VIDEO ? video_codec_name
                                                                        : subtitle_codec_name;
  if (!forced.empty()) codec = ff::avcodec_find_decoder_by_name(forced.c_str());
  if (!codec) {
    DoErrLog("Cannot find decoder.", false);
    ff::avcodec_free_context(&avctx);
    return -1;
  }
  AVDictionary* opts = filter_codec_opts(FOptions.codec_opts, codec, ic, st);
  // Decoding uses every core unless the options say otherwise: an exact seek decodes its way
  // from the key frame to the target as fast as the machine can.
  if (!ff::av_dict_get(opts, "threads", nullptr, 0)) ff::av_dict_set(&opts, "threads", "auto", 0);
  avctx->workaround_bugs = workaround_bugs;
  int lr = lowres;
  if (lr > codec->max_lowres) {
    Log(TLogLevel::llWarning, Format("The maximum value for lowres supported by the decoder is %d",
                                     codec->max_lowres));
    lr = codec->max_lowres;
  }
  avctx->lowres = lr;
  avctx->idct_algo = idct_algo;
  if (fast) avctx->flags2 |= AV_CODEC_FLAG2_FAST;
  avctx->skip_frame = skip_frame;
  avctx->skip_idct = skip_idct;
  avctx->skip_loop_filter = skip_loop_filter;
  avctx->err_recognition = error_recognition;
  avctx->error_concealment = error_concealment;

  AVChannelLayout layout{};
  if (avctx->codec_type == AVMEDIA_TYPE_AUDIO) {
    if (avctx->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && avctx->ch_layout.nb_channels > 0)
      ff::av_channel_layout_copy(&layout, &avctx->ch_layout);
    else
      ff::av_channel_layout_default(&layout, avctx->ch_layout.nb_channels);
    if (layout.order == AV_CHANNEL_ORDER_NATIVE &&
        (layout.u.mask & AV_CH_LAYOUT_STEREO_DOWNMIX) && layout.u.mask != AV_CH_LAYOUT_STEREO_DOWNMIX) {
      const uint64_t mask = layout.u.mask & ~uint64_t(AV_CH_LAYOUT_STEREO_DOWNMIX);
      ff::av_channel_layout_uninit(&layout);
      ff::av_channel_layout_from_mask(&layout, mask);
    }
    if (avctx->sample_rate < 1 || layout.nb_channels == 0) {
      DoErrLog("Invalid sample rate or channel count!", false);
      ff::av_channel_layout_uninit(&layout);
      ff::av_dict_free(&opts);
      ff::avcodec_free_context(&avctx);
      return -1;
    }
  }
  if (ff::avcodec_open2(avctx, codec, &opts) < 0) {
    DoErrLog("avcodec_open2() failed.", false);
    ff::av_channel_layout_uninit(&layout);
    ff::av_dict_free(&opts);
    ff::avcodec_free_context(&avctx);
    return -1;
  }
  if (const AVDictionaryEntry* t = ff::av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    DoErrLog(Format("Option %s not found.", t->key), false);
    ff::av_channel_layout_uninit(&layout);
    ff::av_dict_free(&opts);
    ff::avcodec_free_context(&avctx);
    return AVERROR_OPTION_NOT_FOUND;
  }
  ff::av_dict_free(&opts);
  if (avctx->codec_type == AVMEDIA_TYPE_AUDIO) {
    ivs->audio_dec = avctx;  // the audio callback's decoder, set before the device starts
    const int r = open_audio_output(ivs, avctx, layout);
    ff::av_channel_layout_uninit(&layout);
    if (r < 0) {
      ivs->audio_dec = nullptr;
      ff::avcodec_free_context(&avctx);
      return -1;
    }
  }
  st->discard = AVDISCARD_DEFAULT;
  switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // The device is open but paused; what its callback reads is set under the audio lock
      // before it is started.
      S().SDL_LockAudio();
      ivs->audio_st = st;
      ivs->AudioDuration = st->duration == AV_NOPTS_VALUE
                               ? -1
                               : ff::av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
      ivs->audio_buf_size = 0;
      ivs->audio_buf_index = 0;
      ivs->audio_diff_avg_coef = std::exp(std::log10(0.01) / AUDIO_DIFF_AVG_NB);
      ivs->audio_diff_avg_count = 0;
      ivs->audio_diff_threshold = 2.0 * SDL_AUDIO_BUFFER_SIZE / avctx->sample_rate;
      ivs->audio_pkt = ff::av_packet_alloc();
      ivs->audio_pkt_pending = 0;
      // The clock is the sound's once the first of it is decoded (the video leads until then).
      ivs->audio_clock_hint = NAN;
      ivs->audio_clock_stale = 1;
      ivs->audio_after_flush = 0;
      packet_queue_init(S(), &ivs->audioq);
      packet_queue_put(S(), &ivs->audioq, FlushPacket());
      ivs->audio_stream = stream_index;
      S().SDL_UnlockAudio();
      S().SDL_PauseAudio(0);
      break;
    case AVMEDIA_TYPE_VIDEO:
      ivs->video_st = st;
      ivs->video_dec = avctx;
      ivs->rotation = DisplayRotation(st);
      choose_frame_delay(ivs);
      packet_queue_init(S(), &ivs->videoq);
      packet_queue_put(S(), &ivs->videoq, FlushPacket());
      ivs->video_stream = stream_index;
      ivs->video_tid = S().SDL_CreateThread(video_thread, ivs);
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      ivs->subtitle_st = st;
      ivs->subtitle_dec = avctx;
      ivs->subtitle_text = IsTextSubtitleCodec(avctx->codec_id);
      packet_queue_init(S(), &ivs->subtitleq);
      packet_queue_put(S(), &ivs->subtitleq, FlushPacket());
      // What was read of a text track before it was chosen (the read thread is ahead of the
      // picture): its events are there at once.
      if (ivs->subtitle_text) replay_subtitle_cache(ivs, stream_index);
      ivs->subtitle_stream = stream_index;
      ivs->subtitle_tid = S().SDL_CreateThread(subtitle_thread, ivs);
      break;
    default:
      ff::avcodec_free_context(&avctx);
      break;
  }
  return 0;
}

void TCustomPlayer::stream_component_close(TVideoState* ivs, int stream_index) {
  AVFormatContext* ic = ivs->ic;
  if (!ic || stream_index < 0 || unsigned(stream_index) >= ic->nb_streams) return;
  AVStream* st = ic->streams[stream_index];
  close_stream_kind(ivs, st->codecpar->codec_type);
  st->discard = AVDISCARD_ALL;
}

void TCustomPlayer::close_stream_kind(TVideoState* ivs, AVMediaType kind) {
  AVCodecContext* avctx = nullptr;
  switch (kind) {
    case AVMEDIA_TYPE_AUDIO:
      if (!ivs->audio_st) return;
      packet_queue_abort(S(), &ivs->audioq);
      S().SDL_CloseAudio();
      packet_queue_end(S(), &ivs->audioq);
      ff::swr_free(&ivs->swr_ctx);
      ff::av_packet_free(&ivs->audio_pkt);
      ff::av_freep(&ivs->audio_buf1);
      ivs->audio_buf = nullptr;
      ff::av_frame_free(&ivs->frame);
      ivs->vis.release_rdft();
      ff::av_channel_layout_uninit(&ivs->audio_src_ch_layout);
      ff::av_channel_layout_uninit(&ivs->audio_tgt_ch_layout);
      avctx = ivs->audio_dec;
      ivs->audio_dec = nullptr;
      ivs->audio_st = nullptr;
      ivs->audio_stream = -1;
      ivs->AudioDuration = -1;
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (!ivs->video_st) return;
      packet_queue_abort(S(), &ivs->videoq);
      S().SDL_LockMutex(ivs->pictq_mutex);
      S().SDL_CondSignal(ivs->pictq_cond);
      S().SDL_UnlockMutex(ivs->pictq_mutex);
      S().SDL_WaitThread(ivs->video_tid, nullptr);
      ivs->video_tid = nullptr;
      packet_queue_end(S(), &ivs->videoq);
      avctx = ivs->video_dec;
      ivs->video_st = nullptr;
      ivs->video_stream = -1;
      ivs->video_dec = nullptr;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      if (!ivs->subtitle_st) return;
      packet_queue_abort(S(), &ivs->subtitleq);
      S().SDL_LockMutex(ivs->subpq_mutex);
      ivs->subtitle_stream_changed = 1;
      S().SDL_CondSignal(ivs->subpq_cond);
      S().SDL_UnlockMutex(ivs->subpq_mutex);
      S().SDL_WaitThread(ivs->subtitle_tid, nullptr);
      ivs->subtitle_tid = nullptr;
      packet_queue_end(S(), &ivs->subtitleq);
      if (ivs->subtitle_text) FTextSubs.Clear();
      ivs->subtitle_text = 0;
      avctx = ivs->subtitle_dec;
      ivs->subtitle_st = nullptr;
      ivs->subtitle_stream = -1;
      ivs->subtitle_dec = nullptr;
      break;
    default:
      return;
  }
  if (avctx) ff::avcodec_free_context(&avctx);
}

void TCustomPlayer::stream_seek(TVideoState* ivs, int64_t pos, int64_t rel, TSeekFlags flags,
                                bool AWaitForSeekEnd, bool AExact) {
  {
    std::lock_guard<std::mutex> l(ivs->seek_lock);
    FSeeking = true;
    FSeekSerial++;
    // The first position after the seek is reported even when it equals the last one reported
    // (which a later seek made stale before it was delivered).
    FLastPTS = AV_NOPTS_VALUE;
    // Until the read thread has flushed the queues for this seek, a picture still on its way
    // from before the request must not count as the first one after the flush (it would
    // release seek_paused and leave a paused seek without its picture).
    if (ivs->video_stream >= 0) ivs->seek_flushed = 0;
    ivs->seek_paused = ivs->paused.load();
    ivs->seek_pos = pos;
    ivs->seek_rel = rel;
    ivs->seek_flags = MakeSeekFlags(flags);
    ivs->seek_exact = AExact ? 1 : 0;
    ivs->seek_gen++;
    FSeekEvent.ResetEvent();
    ivs->seek_req = 1;
  }
  wake_read(ivs);
  wake_refresh(ivs);
  if (AWaitForSeekEnd) {
    while (FSeekEvent.WaitFor(100) == WAIT_TIMEOUT)
      if (IsMainThread()) CheckSynchronize();
    if (ivs->video_stream >= 0)
      while (FPictEvent.WaitFor(100) == WAIT_TIMEOUT)
        if (IsMainThread()) CheckSynchronize();
  }
}

bool TCustomPlayer::stream_request(TVideoState* ivs, const TStreamRequest& ARequest) {
  uint64_t serial;
  // Waits for APred under req_lock; the main thread serves its queued calls meanwhile (the
  // read thread may be waiting for one: a log line). False once the read thread serves no
  // more requests or the playback is being stopped.
  auto wait = [&](auto APred) {
    for (;;) {
      {
        std::unique_lock<std::mutex> l(ivs->req_lock);
        if (APred()) return true;
        if (ivs->req_closed || ivs->abort_request) return false;
        if (!IsMainThread()) {
          ivs->req_cv.wait_for(l, std::chrono::milliseconds(10));
          continue;
        }
      }
      CheckSynchronize(5);
    }
  };
  if (!wait([&] { return !ivs->req_pending; })) return false;
  {
    std::lock_guard<std::mutex> l(ivs->req_lock);
    ivs->req = ARequest;
    ivs->req_pending = true;
    serial = ++ivs->req_serial;
  }
  if (!wait([&] { return ivs->req_done_serial >= serial; })) return false;
  std::lock_guard<std::mutex> l(ivs->req_lock);
  return ivs->req_result;
}

void TCustomPlayer::serve_stream_request(TVideoState* ivs) {
  TStreamRequest r;
  uint64_t serial;
  {
    std::lock_guard<std::mutex> l(ivs->req_lock);
    if (!ivs->req_pending) return;
    r = ivs->req;
    serial = ivs->req_serial;
  }
  bool result = false;
  if (r.Kind == TStreamRequest::rkSubtitle) {
    result = select_subtitle(ivs, r.Index);
  } else if (r.Kind == TStreamRequest::rkStream) {
    // A subtitle track of the list is chosen as the list's entry.
    int listed = r.Index == -1 ? -1 : -2;
    if (r.CodecType == AVMEDIA_TYPE_SUBTITLE)
      for (const TSubtitleInfo& s : ivs->subs)
        if (s.Kind == TSubtitleKind::skTrack && s.StreamIndex == r.Index) listed = s.Index;
    if (r.CodecType == AVMEDIA_TYPE_SUBTITLE && listed >= -1)
      result = select_subtitle(ivs, listed);
    else
      result = stream_change_channel(ivs, r.CodecType, r.Index);
  }
  std::lock_guard<std::mutex> l(ivs->req_lock);
  ivs->req_pending = false;
  ivs->req_result = result;
  ivs->req_done_serial = serial;
  ivs->req_cv.notify_all();
}

void TCustomPlayer::close_stream_requests(TVideoState* ivs) {
  std::lock_guard<std::mutex> l(ivs->req_lock);
  ivs->req_closed = true;
  ivs->req_pending = false;
  ivs->req_cv.notify_all();
}

bool TCustomPlayer::stream_change_channel(TVideoState* ivs, int codec_type, int stream_index) {
  int current;
  switch (codec_type) {
    case AVMEDIA_TYPE_VIDEO: current = ivs->video_stream; break;
    case AVMEDIA_TYPE_AUDIO: current = ivs->audio_stream; break;
    case AVMEDIA_TYPE_SUBTITLE: current = ivs->subtitle_stream; break;
    default:
      DoErrLog("the stream type is invalid.", true);
      return false;
  }
  const int lowest = codec_type == AVMEDIA_TYPE_SUBTITLE ? -1 : 0;
  if (current < lowest) {
    DoErrLog("the current stream is not valid.", true);
    return false;
  }
  if (stream_index < lowest || stream_index >= int(ivs->ic->nb_streams)) {
    DoErrLog("the stream index is not valid.", true);
    return false;
  }
  if (stream_index == current) return true;
  if (stream_index >= 0) {
    const AVCodecParameters* par = ivs->ic->streams[stream_index]->codecpar;
    if (par->codec_type != codec_type) {
      DoErrLog("the stream type is not matched.", true);
      return false;
    }
    if (codec_type == AVMEDIA_TYPE_AUDIO &&
        (par->sample_rate == 0 || par->ch_layout.nb_channels == 0)) {
      DoErrLog("the audio stream is not invalid.", true);
      return false;
    }
  }
  if (current >= 0) stream_component_close(ivs, current);
  if (stream_index >= 0) stream_component_open(ivs, stream_index);
  return true;
}

}  // namespace quenlow
