// The audio pipeline: opening the output, the SDL audio callback that never blocks, decoding,
// resampling into the fixed buffer, the audio hook, synchronisation and volume.
#include <cmath>
#include <cstring>

#include "mediart/ff_stubs.h"
#include "mediart/fpu.h"
#include "player/packet_queue.h"
#include "player/player.h"

namespace quenlow {

// Opens the SDL device for native 16-bit samples at the decoder's rate, retrying once with stereo
// when the first open fails. It then sets the source and target formats to what the device gave,
// so audio_decode_frame plays matching frames directly and builds a resampler for the first frame
// that differs. layout is in/out: on success it holds the layout actually in use.
int TCustomPlayer::open_audio_output(TVideoState* ivs, AVCodecContext* avctx,
                                     AVChannelLayout& layout) {
  SDL_AudioSpec wanted{}, spec{};
  // More than two channels are downmixed to stereo by the resampler (its matrix), so that the
  // device and the channel choice see left and right.
  if (layout.nb_channels > 2) {
    ff::av_channel_layout_uninit(&layout);
    ff::av_channel_layout_default(&layout, 2);
  }
  wanted.channels = static_cast<Uint8>(layout.nb_channels);
  wanted.freq = avctx->sample_rate;
  wanted.format = AUDIO_S16SYS;
  wanted.silence = 0;
  wanted.samples = SDL_AUDIO_BUFFER_SIZE;
  wanted.callback = sdl_audio_callback;
  wanted.userdata = ivs;
  if (S().SDL_OpenAudio(&wanted, &spec) < 0) {
    // Two channels were already asked for, so there is nothing left to try; otherwise (mono) the
    // open is retried once as stereo.
    if (wanted.channels == 2) {
      DoErrLog(std::string("SDL_OpenAudio() failed: ") + S().SDL_GetError(), false);
      return -1;
    }
    wanted.channels = 2;
    ff::av_channel_layout_uninit(&layout);
    ff::av_channel_layout_default(&layout, 2);
    if (S().SDL_OpenAudio(&wanted, &spec) < 0) {
      DoErrLog(std::string("SDL_OpenAudio() failed: ") + S().SDL_GetError(), false);
      return -1;
    }
  }
  // Everything below converts to S16; the device is already open at this point, so it has to be
  // closed before failing.
  if (spec.format != AUDIO_S16SYS) {
    DoErrLog(Format("SDL advised audio format %d is not supported!", spec.format), false);
    S().SDL_CloseAudio();
    return -1;
  }
  // The device may grant a different channel count, so the layout is rebuilt to match; the code
  // treats a layout that comes back with no channels as unsupported.
  if (spec.channels != wanted.channels) {
    ff::av_channel_layout_uninit(&layout);
    ff::av_channel_layout_default(&layout, spec.channels);
    if (layout.nb_channels == 0) {
      DoErrLog(Format("SDL advised channel count %d is not supported!", spec.channels), false);
      S().SDL_CloseAudio();
      return -1;
    }
  }
  // The device exists (paused) from here on: its thread calls the callback under the audio
  // lock, so the state the callback reads is set under that lock too.
  S().SDL_LockAudio();
  // spec.size is the device buffer in bytes; do_audio_callback counts it twice as output latency
  // when it derives the played position.
  ivs->audio_hw_buf_size = int(spec.size);
  ivs->audio_src_fmt = ivs->audio_tgt_fmt = AV_SAMPLE_FMT_S16;
  ivs->audio_src_freq = ivs->audio_tgt_freq = spec.freq;
  ff::av_channel_layout_copy(&ivs->audio_src_ch_layout, &layout);
  ff::av_channel_layout_copy(&ivs->audio_tgt_ch_layout, &layout);
  ivs->audio_src_channels = ivs->audio_tgt_channels = spec.channels;
  S().SDL_UnlockAudio();
  return 0;
}

// Returns the number of device-format bytes at ivs->audio_buf and sets pts to their start time in
// seconds. Returns negative when paused, aborting, without a decoder, or when the queue is empty,
// because the get does not block. Each pass first tries to receive a frame, then sends a pending
// packet, and only then takes a new packet from the queue.
int TCustomPlayer::audio_decode_frame(TVideoState* ivs, double& pts) {
  if (ivs->paused || ivs->audioq.abort_request) return -1;
  AVCodecContext* dec = ivs->audio_dec;
  if (!dec) return -1;
  const int tgt_bps = ff::av_get_bytes_per_sample(ivs->audio_tgt_fmt);
  for (;;) {
    if (!ivs->frame) {
      ivs->frame = ff::av_frame_alloc();
      if (!ivs->frame) return AVERROR(ENOMEM);
    }
    AVFrame* frame = ivs->frame;
    int ret = ff::avcodec_receive_frame(dec, frame);
    if (ret >= 0) {
      const AVSampleFormat fmt = AVSampleFormat(frame->format);
      const int channels = frame->ch_layout.nb_channels;
      const int data_size =
          ff::av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, fmt, 1);
      AVChannelLayout dec_layout{};
      if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        ff::av_channel_layout_copy(&dec_layout, &frame->ch_layout);
      else
        ff::av_channel_layout_default(&dec_layout, channels);
      bool drop = data_size <= 0;
      // The resampler is rebuilt whenever the sample format, layout or rate differs from the last
      // source. The source fields change only on success, so after a failure the next frame tries
      // again.
      if (!drop && (fmt != ivs->audio_src_fmt ||
                    ff::av_channel_layout_compare(&dec_layout, &ivs->audio_src_ch_layout) != 0 ||
                    frame->sample_rate != ivs->audio_src_freq)) {
        ff::swr_free(&ivs->swr_ctx);
        int r = ff::swr_alloc_set_opts2(&ivs->swr_ctx, &ivs->audio_tgt_ch_layout, ivs->audio_tgt_fmt,
                                        ivs->audio_tgt_freq, &dec_layout, fmt, frame->sample_rate,
                                        0, nullptr);
        if (r < 0 || !ivs->swr_ctx || ff::swr_init(ivs->swr_ctx) < 0) {
          DoErrLog(Format("Cannot create sample rate converter for conversion of %d Hz %s %d "
                          "channels to %d Hz %s %d channels!",
                          frame->sample_rate, ff::av_get_sample_fmt_name(fmt), channels,
                          ivs->audio_tgt_freq, ff::av_get_sample_fmt_name(ivs->audio_tgt_fmt),
                          ivs->audio_tgt_channels),
                   false);
          ff::swr_free(&ivs->swr_ctx);
          drop = true;
        } else {
          ivs->audio_src_fmt = fmt;
          ff::av_channel_layout_uninit(&ivs->audio_src_ch_layout);
          ff::av_channel_layout_copy(&ivs->audio_src_ch_layout, &dec_layout);
          ivs->audio_src_freq = frame->sample_rate;
          ivs->audio_src_channels = channels;
        }
      }
      ff::av_channel_layout_uninit(&dec_layout);
      if (drop) {
        ff::av_frame_unref(frame);
        continue;
      }
      int resampled_size;
      if (ivs->swr_ctx) {
        uint8_t* out[] = {ivs->audio_buf2};
        // Capacity in samples per channel. When len2 reaches it the output may have been cut, and
        // the converter is re-initialised.
        const int out_count = AUDIO_BUF2_SIZE / ivs->audio_tgt_channels / tgt_bps;
        const int len2 = ff::swr_convert(ivs->swr_ctx, out, out_count,
                                         const_cast<const uint8_t**>(frame->extended_data),
                                         frame->nb_samples);
        if (len2 < 0) {
          DoErrLog("audio_resample() failed", false);
          ff::av_frame_unref(frame);
          continue;
        }
        if (len2 == out_count) {
          DoErrLog("warning: audio buffer is probably too small", false);
          ff::swr_init(ivs->swr_ctx);
        }
        ivs->audio_buf = ivs->audio_buf2;
        // Bytes = samples × channels × bytes per sample; for example, 1024 stereo S16 samples give
        // 4096 bytes.
        resampled_size = len2 * ivs->audio_tgt_channels * tgt_bps;
      } else {
        // Without a resampler the frame is already in device format, so its first plane is played
        // in place. audio_buf then stays valid only until the frame is unreferenced or reused.
        ivs->audio_buf = frame->data[0];
        resampled_size = data_size;
      }
      // audio_clock ends up at the end of this frame, while pts keeps its start. For example, 4096
      // source bytes of stereo 16-bit audio at 48000 Hz add 4096 / (2·48000·2) ≈ 0.043 s.
      if (frame->pts != AV_NOPTS_VALUE)
        ivs->audio_clock = frame->pts * av_q2d(ivs->audio_st.load()->time_base);
      pts = ivs->audio_clock;
      ivs->audio_clock +=
          double(data_size) / (channels * frame->sample_rate * ff::av_get_bytes_per_sample(fmt));
      if (!std::isnan(ivs->audio_dropping)) {
        // An exact seek: the sound before its target is dropped, a frame across it is cut.
        const double target = ivs->audio_dropping;
        // Frames ending at or before the target, within kSeekTolerance, are dropped whole. The
        // first frame past the target, or any frame without a pts, ends the dropping.
        if (frame->pts != AV_NOPTS_VALUE && ivs->audio_clock <= target + kSeekTolerance) {
          ff::av_frame_unref(frame);
          continue;
        }
        ivs->audio_dropping = NAN;
        if (frame->pts != AV_NOPTS_VALUE && pts < target) {
          const int bytes_per_sample = ivs->audio_tgt_channels * tgt_bps;
          // The cut is rounded to whole samples before it is multiplied, so it stays on a
          // sample-frame boundary. For example, 0.01 s at 48000 Hz stereo S16 gives 480 × 4 = 1920
          // bytes. A cut that would take the whole buffer is not made.
          const int skip = int(std::llrint((target - pts) * ivs->audio_tgt_freq)) * bytes_per_sample;
          if (skip > 0 && skip < resampled_size) {
            ivs->audio_buf += skip;
            resampled_size -= skip;
            pts = target;
          }
        }
      }
      if (ivs->audio_after_flush) ivs->audio_clock_stale = 0;  // the clock is the new one
      return resampled_size;
    }
    // EAGAIN and EOF are the normal "needs input" and "drained" answers; any other code is logged,
    // and decoding goes on to feed input.
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
      Log(TLogLevel::llInfo, "avcodec_decode_audio3() failed");
    // The decoder wants input.
    if (ivs->audio_pkt_pending) {
      // A packet without data is sent as nullptr, which puts the decoder into draining.
      AVPacket* p = ivs->audio_pkt->data ? ivs->audio_pkt : nullptr;
      int r = ff::avcodec_send_packet(dec, p);
      if (r == AVERROR(EAGAIN)) continue;  // frames first; the packet stays pending
      ivs->audio_pkt_pending = 0;
      ff::av_packet_unref(ivs->audio_pkt);
      if (r < 0 && r != AVERROR_EOF) Log(TLogLevel::llInfo, "avcodec_decode_audio3() failed");
      continue;
    }
    if (ivs->paused || ivs->audioq.abort_request) return -1;
    // Non-blocking get: an empty queue returns -1, and the callback then plays silence instead of
    // waiting.
    if (packet_queue_get(S(), &ivs->audioq, ivs->audio_pkt, false) <= 0) return -1;
    // Room for more once half the wanted audio is gone: the reader, which also looks every
    // 100 ms, then reads a run of packets instead of one packet per wake.
    if (ivs->audioq.size <= MIN_AUDIOQ_SIZE / 2) wake_read(ivs);
    // A flush packet follows a seek: it arms exact-seek dropping, marks the clock as new and
    // clears the decoder's buffered state before any packet from the new position.
    if (IsFlushPacket(ivs->audio_pkt)) {
      ivs->audio_dropping = ivs->audio_drop_until;
      ivs->audio_after_flush = 1;
      ff::avcodec_flush_buffers(dec);
      ff::av_packet_unref(ivs->audio_pkt);
      continue;
    }
    // The decoder has already drained, so another drain packet is discarded rather than sent.
    if (ivs->audio_pkt->data == nullptr && ret == AVERROR_EOF) {
      ff::av_packet_unref(ivs->audio_pkt);  // already drained
      continue;
    }
    // For decoders without delay, the packet's pts seeds the clock, which covers frames that carry
    // no pts.
    if (ivs->audio_pkt->pts != AV_NOPTS_VALUE && ivs->audio_st &&
        (dec->codec->capabilities & AV_CODEC_CAP_DELAY) == 0)
      ivs->audio_clock = ivs->audio_pkt->pts * av_q2d(ivs->audio_st.load()->time_base);
    ivs->audio_pkt_pending = 1;
  }
}

// Runs on SDL's audio thread. When Guarded reports failure, the whole buffer is zeroed so the
// device never plays stale memory.
void TCustomPlayer::sdl_audio_callback(void* opaque, Uint8* stream, int len) {
  auto* ivs = static_cast<TVideoState*>(opaque);
  // A buffer the engine could not fill plays as silence.
  if (!ivs->Owner->Guarded("AudioCallback", false, [&] {
        ivs->Owner->do_audio_callback(ivs, stream, len);
        return true;
      }))
    memset(stream, 0, size_t(len));
}

// Fills len bytes, refilling audio_buf from audio_decode_frame whenever it is used up. Each new
// buffer goes through the hook, the sample display and synchronisation before it is consumed.
// Afterwards the played position is derived from what is still queued.
void TCustomPlayer::do_audio_callback(TVideoState* ivs, Uint8* stream, int len) {
  MaskFPExceptions();
  Faudio_callback_time = ff::av_gettime();
  while (len > 0) {
    if (ivs->audio_buf_index >= int(ivs->audio_buf_size)) {
      double pts = 0;
      int audio_size = audio_decode_frame(ivs, pts);
      if (ivs->audioq.abort_request) break;
      if (audio_size < 0) {
        // A failed decode plays a block of silence, so the loop keeps filling and the callback
        // never waits on the decoder.
        ivs->audio_buf = ivs->silence_buf;
        ivs->audio_buf_size = sizeof ivs->silence_buf;
      } else {
        DoAudioHook(ivs, ivs->audio_buf, audio_size, pts);
        if (ivs->show_mode != SHOW_MODE_VIDEO)
          update_sample_display(ivs, reinterpret_cast<int16_t*>(ivs->audio_buf), audio_size);
        // synchronize_audio never returns more than the decoded size, so it can only shorten the
        // buffer or leave it as it is.
        audio_size = synchronize_audio(ivs, audio_size);
        ivs->audio_buf_size = unsigned(audio_size);
      }
      ivs->audio_buf_index = 0;
    }
    int len1 = int(ivs->audio_buf_size) - ivs->audio_buf_index;
    if (len1 > len) len1 = len;
    const int volume = AudioVolume;
    // Volume 128 is full scale, so a plain copy gives the same result as mixing; 0 or mute writes
    // silence.
    if (Mute || volume == 0)
      memset(stream, 0, size_t(len1));
    else if (volume == 128)
      memcpy(stream, ivs->audio_buf + ivs->audio_buf_index, size_t(len1));
    else
      S().SDL_MixAudio(stream, ivs->audio_buf + ivs->audio_buf_index, Uint32(len1), volume);
    len -= len1;
    stream += len1;
    ivs->audio_buf_index += len1;
  }
  const int bytes_per_sec = ivs->audio_tgt_freq * ivs->audio_tgt_channels *
                            ff::av_get_bytes_per_sample(ivs->audio_tgt_fmt);
  ivs->audio_write_buf_size = int(ivs->audio_buf_size) - ivs->audio_buf_index;
  if (bytes_per_sec > 0 && !ivs->audio_clock_stale) {
    // The played position is the clock at the end of the decoded data minus what is still ahead of
    // the speaker. For example, with 4096-byte device buffers, 1000 bytes unplayed and 192000 B/s,
    // that is (8192 + 1000) / 192000 ≈ 0.048 s earlier.
    const double cur = ivs->audio_clock -
                       double(2 * ivs->audio_hw_buf_size + ivs->audio_write_buf_size) / bytes_per_sec;
    ivs->audio_current_pts = cur;
    // The drift against the callback's wall-clock time lets readers extrapolate the position
    // between callbacks.
    ivs->audio_current_pts_drift = cur - double(Faudio_callback_time) / 1000000.0;
  }
}

void TCustomPlayer::SetAudioHook(TAudioHookEvent AHook) {
  // The callback runs under the audio lock; the old hook is destroyed after it is let go.
  TAudioHookEvent old;
  // Before SDL is loaded there is no audio thread and no lock to take.
  const bool locked = FSDLLoader.Loaded();
  if (locked) S().SDL_LockAudio();
  old = std::move(OnAudioHook);
  OnAudioHook = std::move(AHook);
  if (locked) S().SDL_UnlockAudio();
}

void TCustomPlayer::DoAudioHook(TVideoState* ivs, uint8_t* AData, int ASize, double APTS) {
  if (!AudioHook || !OnAudioHook || !ivs || !ivs->audio_dec) return;
  // The buffer as the device gets it (resampled, downmixed).
  OnAudioHook(this, std::llrint(APTS * 1000000) - ivs->StartTime, AData, ASize,
              ivs->audio_tgt_freq, ivs->audio_tgt_channels);
}

// Acts only when audio follows video or an external clock. It keeps an exponentially weighted sum
// of clock differences and changes the size only after AUDIO_DIFF_AVG_NB measurements, and only
// when the average passes audio_diff_threshold.
int TCustomPlayer::synchronize_audio(TVideoState* ivs, int samples_size) {
  const int n = ivs->audio_tgt_channels * ff::av_get_bytes_per_sample(ivs->audio_tgt_fmt);
  if (!((ivs->av_sync_type == AV_SYNC_VIDEO_MASTER && ivs->video_st) ||
        ivs->av_sync_type == AV_SYNC_EXTERNAL_CLOCK))
    return samples_size;
  const double diff = get_audio_clock(ivs) - get_master_clock(ivs);
  // A difference this large means the clocks are too far apart to correct, so the averaging
  // restarts.
  if (diff >= AV_NOSYNC_THRESHOLD) {
    ivs->audio_diff_avg_count = 0;
    ivs->audio_diff_cum = 0;
    return samples_size;
  }
  ivs->audio_diff_cum = diff + ivs->audio_diff_avg_coef * ivs->audio_diff_cum;
  if (ivs->audio_diff_avg_count < AUDIO_DIFF_AVG_NB) {
    ivs->audio_diff_avg_count++;
    return samples_size;
  }
  const double avg_diff = ivs->audio_diff_cum * (1.0 - ivs->audio_diff_avg_coef);
  if (std::fabs(avg_diff) < ivs->audio_diff_threshold) return samples_size;
  // The difference in seconds becomes bytes: −0.01 s at 48000 Hz with 4-byte sample frames gives
  // −1920. The result is held within SAMPLE_CORRECTION_PERCENT_MAX percent below and is never
  // above samples_size or the buffer.
  int wanted = samples_size + int(std::trunc(diff * ivs->audio_tgt_freq)) * n;
  const int nb = samples_size / n;
  const int min_size = (nb * (100 - SAMPLE_CORRECTION_PERCENT_MAX) / 100) * n;
  const int max_size = (nb * (100 + SAMPLE_CORRECTION_PERCENT_MAX) / 100) * n;
  if (wanted < min_size)
    wanted = min_size;
  else
    wanted = std::min({wanted, max_size, samples_size, AUDIO_BUF2_SIZE});
  return wanted;
}

void TCustomPlayer::update_sample_display(TVideoState* ivs, const int16_t* samples,
                                          int samples_size) {
  quenlow::update_sample_display(ivs->vis, samples, samples_size);
}

}  // namespace quenlow
