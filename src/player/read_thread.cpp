// Demuxing: stream_open, the read thread and its interrupt callback, the input's opening
// and closing. Seeking is in seek.cpp, the stream components and their switching in
// stream_components.cpp.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <cstring>

#include "mediart/ff_stubs.h"
#include "mediart/ffcompat.h"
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

// How long a read error may repeat at one place before the input is taken as ended (µs).
constexpr int64_t kReadErrorPatience = 1000000;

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
    ivs->open_hold = 1;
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
  ivs->video_next_pts = AV_NOPTS_VALUE;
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
  ivs->read_pthread = pthread_self();
  TCustomPlayer* self = ivs->Owner;
  const int r = self->Guarded("ReadThread", -1, [&] { return self->do_read_thread(ivs); });
  // Thrown before the playback was opened: stream_open waits for Opened, so the open fails
  // here with what the thread had opened closed again.
  if (r == -1 && ivs->Opened == 0) {
    self->Guarded("ReadThread", 0, [&] {
      self->abandon_open(ivs);
      return 0;
    });
    ivs->Opened = -2;
    ivs->read_done = 1;
    return r;
  }
  // A read thread that failed that way ends its playback as a read error would.
  if (r == -1 && !ivs->abort_request && !ivs->read_abandoned) self->PushQuitEvent(ivs);
  return r;
}

void TCustomPlayer::abandon_open(TVideoState* ivs) {
  close_stream_requests(ivs);
  {
    std::lock_guard<std::mutex> l(FErrLock);
    if (FLastErrMsg.empty()) FLastErrMsg = Format("%s: could not open the file", ivs->filename);
  }
  release_playback_input(ivs, nullptr);
}

void TCustomPlayer::release_playback_input(TVideoState* ivs, AVFormatContext* ic) {
  FLastRead = INT64_MAX;
  if (ivs->ic) ic = ivs->ic;  // the one published, once there is one
  if (ic) ic->interrupt_callback.callback = nullptr;
  if (FVideoStateCB == ivs) FVideoStateCB = nullptr;
  if (ivs->audio_stream >= 0) stream_component_close(ivs, ivs->audio_stream);
  if (ivs->video_stream >= 0) stream_component_close(ivs, ivs->video_stream);
  if (ivs->subtitle_stream >= 0) stream_component_close(ivs, ivs->subtitle_stream);
  FTextSubs.Clear();
  free_subtitle_cache(ivs);
  FDecoder.SetFileHandle(nullptr);
  if (ivs->ic)
    close_input(ivs);
  else if (ic)
    close_input_url(&ic);
  close_named_pipe(ivs);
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
  // The read error last met, where and since when (a repeating one ends the input).
  int err_code = 0;
  int64_t err_pos = -1, err_since = 0;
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
  // The clocks stand at the file's start until the first picture and sound set them.
  ivs->video_current_pts = ivs->audio_current_pts = double(ivs->StartTime) / 1000000.0;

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
      const bool onward = exact && !by_bytes && continue_to_exact_target(ivs, ic, seek_target, gen);
      if (onward) {
        r = 0;
      } else if (!by_bytes) {
        // Exact seeks and quick previews alike start at the key frame at or before the target.
        r = seek_exact_keyframe(ivs, ic, seek_target, seek_flags, ivs->video_stream);
      } else {
        const int64_t seek_min = seek_rel > 0 ? seek_target - seek_rel + 2 : INT64_MIN;
        const int64_t seek_max = seek_rel < 0 ? seek_target - seek_rel - 2 : INT64_MAX;
        r = ffcompat::SeeksToRange(ic->iformat)
                ? ff::avformat_seek_file(ic, -1, seek_min, seek_target, seek_max, seek_flags)
                : -1;
        if (r < 0) r = ff::av_seek_frame(ic, -1, seek_target, seek_flags | AVSEEK_FLAG_BACKWARD);
        if (r < 0) r = ff::av_seek_frame(ic, -1, seek_target, seek_flags & ~AVSEEK_FLAG_BACKWARD);
      }
      // A stop may have come while the input was busy: nothing more is done for the seek.
      if (ivs->abort_request) break;
      ivs->flushed_gen = gen;
      if (r < 0) {
        DoErrLog(Format("%s: error while seeking", ivs->filename), false);
        ivs->seek_flushed = 1;  // nothing flushed: the next picture ends the seek
        if (ivs->video_stream >= 0) FPictEvent.SetEvent();
      } else {
        // Marked done before the markers go out: the first picture after the flush, which may
        // come at once, ends a paused seek only when it sees the mark.
        ivs->seek_done = 1;
        if (!onward)
          flush_queues_with_marker(ivs, exact && !by_bytes ? double(seek_target) / 1000000 : NAN);
        ivs->flush_req = 0;
      }
      ivs->IOEOFLog = 0;
      ivs->IOERRLog = 0;
      ivs->ReachEOF = 0;
      ivs->seek_done = 1;
      eof = false;
      err_code = 0;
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
        if (!ivs->read_cv.wait_for(l, std::chrono::milliseconds(100), [&] {
              return ivs->read_wake || ivs->abort_request || ivs->seek_req || ivs->flush_req ||
                     ivs->paused != ivs->last_paused;
            }))
          ivs->read_wait_timeouts++;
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
        if (r == -1 && NegativeOneAsEOF) {
          eof = true;
        } else {
          // The same error again and again at the same place (a damaged index the demuxer
          // retries for ever) ends the input as its end does.
          const int64_t at = ic->pb ? AvioTell(ic->pb) : -1;
          const int64_t now = ff::av_gettime();
          if (r != err_code || at != err_pos) {
            err_code = r;
            err_pos = at;
            err_since = now;
          } else if (now - err_since >= kReadErrorPatience) {
            Log(TLogLevel::llInfo, Format("reading stopped, the error repeats at byte %lld: %s",
                                          (long long)at, ivs->filename));
            eof = true;
            log_eof();
          }
        }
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
    err_code = 0;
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
  // A seek waiting for its end does not wait for this loop any more.
  ivs->read_loop_left = 1;
  FSeekEvent.SetEvent();
  FPictEvent.SetEvent();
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
  release_playback_input(ivs, ic);
  ff::av_packet_free(&pkt);
  if (ret != 0) PushQuitEvent(ivs);
  if (ivs->Opened == -1) ivs->Opened = -2;
  ivs->read_done = 1;
  return 0;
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

}  // namespace quenlow
