// The stream components: opening and closing a stream's decoder and its thread, and the
// stream and subtitle switch requests the read thread serves.
#include <chrono>
#include <cmath>
#include <mutex>

#include "mediart/ff_stubs.h"
#include "mediart/ffcompat.h"
#include "mediart/myutils.h"
#include "player/packet_queue.h"
#include "player/player.h"
#include "player/video_filters.h"
#include "player/subtitle_source.h"

namespace quenlow {

// Opens a decoder for stream_index (for audio, also the output device) and hands the stream to its
// consumer: the audio callback, or a new video or subtitle thread. It returns 0 on success, and
// also for other stream kinds, whose context it frees; -1 on failure; AVERROR_OPTION_NOT_FOUND
// when an option is left unused. Each failure path frees the context, options and layout it made
// and leaves the stream fields of ivs unset.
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
  // Tells the decoder which time base the packet timestamps are in.
  avctx->pkt_timebase = st->time_base;
  const AVCodec* codec = ff::avcodec_find_decoder(avctx->codec_id);
  // A decoder named by option for this kind replaces the default one; if that name is not found,
  // the open fails even when a default decoder exists.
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
  // Under ThreadSanitizer a decoder runs on its own thread only: the media libraries are not
  // instrumented, and their worker threads' hand-over of frames reads as races there.
#if defined(__SANITIZE_THREAD__)
  constexpr const char* kThreads = "1";
#else
  constexpr const char* kThreads = "auto";
#endif
  // A "threads" entry already present in the codec options takes precedence over kThreads.
  if (!ff::av_dict_get(opts, "threads", nullptr, 0)) ff::av_dict_set(&opts, "threads", kThreads, 0);
  avctx->workaround_bugs = workaround_bugs;
  // The requested lowres is capped at what the decoder supports: lowres 3 with max_lowres 1 gives
  // 1, plus a warning.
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
    // A layout with unspecified order or no channels is replaced by the default layout for the
    // channel count; a count of 0 leaves nb_channels at 0, which the check below rejects.
    if (avctx->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && avctx->ch_layout.nb_channels > 0)
      ff::av_channel_layout_copy(&layout, &avctx->ch_layout);
    else
      ff::av_channel_layout_default(&layout, avctx->ch_layout.nb_channels);
    // Drops the stereo-downmix flag when other channels are present: FL|FR|downmix becomes FL|FR.
    // A mask that is only the downmix flag is kept.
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
  ffcompat::KeepPacketPositions(avctx);
  if (ff::avcodec_open2(avctx, codec, &opts) < 0) {
    DoErrLog("avcodec_open2() failed.", false);
    ff::av_channel_layout_uninit(&layout);
    ff::av_dict_free(&opts);
    ff::avcodec_free_context(&avctx);
    return -1;
  }
  // After avcodec_open2, opts holds only the entries the decoder did not consume, so any entry
  // left over is reported as unknown.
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
  // Lets the demuxer deliver this stream's packets again; closing sets AVDISCARD_ALL.
  st->discard = AVDISCARD_DEFAULT;
  switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // The device is open but paused; what its callback reads is set under the audio lock
      // before it is started.
      S().SDL_LockAudio();
      ivs->audio_st = st;
      // Duration in AV_TIME_BASE units (microseconds), or -1 when the stream gives none.
      ivs->AudioDuration = st->duration == AV_NOPTS_VALUE
                               ? -1
                               : ff::av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
      ivs->audio_buf_size = 0;
      ivs->audio_buf_index = 0;
      // Decay factor of the running A-V difference average: coef^AUDIO_DIFF_AVG_NB = e^-2, so a
      // sample that many updates old weighs about 0.135.
      ivs->audio_diff_avg_coef = std::exp(std::log10(0.01) / AUDIO_DIFF_AVG_NB);
      ivs->audio_diff_avg_count = 0;
      // The time two device buffers of SDL_AUDIO_BUFFER_SIZE samples last at this stream's rate,
      // in seconds.
      ivs->audio_diff_threshold = 2.0 * SDL_AUDIO_BUFFER_SIZE / avctx->sample_rate;
      ivs->audio_pkt = ff::av_packet_alloc();
      ivs->audio_pkt_pending = 0;
      // The clock is the sound's once the first of it is decoded (the video leads until then).
      ivs->audio_clock_hint = NAN;
      ivs->audio_clock_stale = 1;
      ivs->audio_after_flush = 0;
      packet_queue_init(S(), &ivs->audioq);
      // The flush packet goes in first, so the consumer starts from a flushed state.
      packet_queue_put(S(), &ivs->audioq, FlushPacket());
      ivs->audio_stream = stream_index;
      S().SDL_UnlockAudio();
      // The callback starts only after the lock is released and all of its state is set.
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
      // The thread is created last, once every field it reads is set.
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
      // The index is published only after the replay, so the thread started next sees the cached
      // events.
      ivs->subtitle_stream = stream_index;
      ivs->subtitle_tid = S().SDL_CreateThread(subtitle_thread, ivs);
      break;
    // Only audio, video and subtitle streams are kept; any other kind has its context freed and
    // still returns 0.
    default:
      ff::avcodec_free_context(&avctx);
      break;
  }
  return 0;
}

void TCustomPlayer::stream_component_close(TVideoState* ivs, int stream_index) {
  AVFormatContext* ic = ivs->ic;
  // A missing context or an out-of-range index is ignored, so this can be called for a stream that
  // is not open.
  if (!ic || stream_index < 0 || unsigned(stream_index) >= ic->nb_streams) return;
  AVStream* st = ic->streams[stream_index];
  close_stream_kind(ivs, st->codecpar->codec_type);
  // Makes the demuxer drop this stream's packets from now on.
  st->discard = AVDISCARD_ALL;
}

// In each case the packet queue is aborted first, so a consumer blocked on it returns. Then its
// thread or device is stopped, and only after that are its buffers and decoder freed (the decoder
// at the end). If no stream of the kind is open, nothing happens.
void TCustomPlayer::close_stream_kind(TVideoState* ivs, AVMediaType kind) {
  AVCodecContext* avctx = nullptr;
  switch (kind) {
    case AVMEDIA_TYPE_AUDIO:
      if (!ivs->audio_st) return;
      packet_queue_abort(S(), &ivs->audioq);
      // Closing the device stops the callback before the resampler and the buffers it uses are
      // freed.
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
      // Wakes a video thread waiting for a free picture slot, so it can see the abort and exit.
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
      // The flag is set under subpq_mutex before the signal, so the subtitle thread, once woken,
      // sees it.
      ivs->subtitle_stream_changed = 1;
      S().SDL_CondSignal(ivs->subpq_cond);
      S().SDL_UnlockMutex(ivs->subpq_mutex);
      S().SDL_WaitThread(ivs->subtitle_tid, nullptr);
      ivs->subtitle_tid = nullptr;
      packet_queue_end(S(), &ivs->subtitleq);
      // Only a text track filled FTextSubs, so only then is it cleared.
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

// Passes one switch request to the read thread and waits for its result. Only one request is in
// flight: the call first waits until no other is pending. Each request gets a new serial, and
// completion is recognised by req_done_serial reaching it.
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
        // Off the main thread the wait is timed, so req_closed and abort_request are rechecked
        // even without a notify.
        if (!IsMainThread()) {
          ivs->req_cv.wait_for(l, std::chrono::milliseconds(10));
          continue;
        }
      }
      // This runs after req_lock is released, so the read thread can still take the lock while the
      // main thread serves its queue.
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
  // The read thread may be waiting for room in the queues.
  wake_read(ivs);
  // Comparing with >= still holds if a later request has already completed.
  if (!wait([&] { return ivs->req_done_serial >= serial; })) return false;
  std::lock_guard<std::mutex> l(ivs->req_lock);
  return ivs->req_result;
}

// Run by the read thread. The request is copied under req_lock and then served without holding the
// lock, because serving can close and open streams.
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
    // Example: with r.Index = 3 and a list entry of kind skTrack for stream 3 with Index 1, listed
    // becomes 1. With no such entry, listed stays -2 and the request goes to
    // stream_change_channel.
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
  // The serial copied at the start is used, so the result is credited to the request that was
  // served.
  ivs->req_done_serial = serial;
  ivs->req_cv.notify_all();
}

// After this, every waiter in stream_request returns false, and later requests fail at once.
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
  // For subtitles, -1 means none: it is accepted both as the current value and as the target
  // (closing the track). For audio and video, no open stream means no switch.
  const int lowest = codec_type == AVMEDIA_TYPE_SUBTITLE ? -1 : 0;
  if (current < lowest) {
    DoErrLog("the current stream is not valid.", true);
    return false;
  }
  if (stream_index < lowest || stream_index >= int(ivs->ic->nb_streams)) {
    DoErrLog("the stream index is not valid.", true);
    return false;
  }
  // Asking for the stream already open succeeds without reopening it.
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
  // The old stream is closed before the new one opens. The result of stream_component_open is not
  // checked, so a failed open still returns true.
  if (stream_index >= 0) stream_component_open(ivs, stream_index);
  return true;
}

}  // namespace quenlow
