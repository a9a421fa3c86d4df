// Seeking: seek requests, the seek to the key frame at or before a target and the flush
// markers that tell the decoders where a seek's pictures and sound start.
#include <cmath>
#include <mutex>

#include "mediart/ff_stubs.h"
#include "mediaio/custom_io.h"
#include "mediart/myutils.h"
#include "player/packet_queue.h"
#include "player/player.h"

namespace quenlow {

void TCustomPlayer::flush_queues_with_marker(TVideoState* ivs, double ADropUntil) {
  // The consumers take the targets when they meet the marker queued below.
  ivs->video_drop_until = ADropUntil;
  ivs->audio_drop_until = ADropUntil;
  ivs->flush_exact = std::isnan(ADropUntil) ? 0 : 1;
  if (ivs->audio_stream >= 0) {
    packet_queue_flush(S(), &ivs->audioq);
    packet_queue_put(S(), &ivs->audioq, FlushPacket());
    drop_pending_sound(ivs, ADropUntil, false);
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

void TCustomPlayer::drop_pending_sound(TVideoState* ivs, double ADropUntil, bool ALocked) {
  // A packet the audio callback took before the seek is not sent, nor is the sound it
  // decoded before; the callback runs under the audio lock.
  if (!ALocked) S().SDL_LockAudio();
  ivs->audio_pkt_pending = 0;
  ivs->audio_buf_index = int(ivs->audio_buf_size);
  ivs->audio_clock_hint = ADropUntil;
  ivs->audio_clock_stale = 1;
  ivs->audio_after_flush = 0;
  if (!ALocked) S().SDL_UnlockAudio();
}

bool TCustomPlayer::continue_to_exact_target(TVideoState* ivs, AVFormatContext* ic,
                                             int64_t ATarget, uint32_t AGen) {
  // An exact seek forward within the reach of what is read already, with no key picture
  // between the decoder's place and the target: the decoder decodes on from where it is and
  // drops the pictures up to the target, as it would from the key picture before it, which it
  // decoded (or decodes past) already. Neither the input nor a decoder is sought or flushed:
  // the queued packets stay. Taken only when the queues tell it all: the pictures given to the
  // decoder all lie before the target, a queued picture packet lies at or past it (no key
  // picture unseen in between), and the queued sound starts at or before it. Subtitle streams
  // are not followed this way (their queued events go with a seek).
  if (ivs->video_stream < 0 || ivs->subtitle_stream >= 0 || ivs->flush_req ||
      (ic->iformat->flags & AVFMT_TS_DISCONT))
    return false;
  AVStream* vst = ivs->video_st;
  if (!vst || !ivs->videoq.mutex) return false;
  const AVRational vtb = vst->time_base;
  const int64_t target = ff::av_rescale_q(ATarget, AVRational{1, AV_TIME_BASE}, vtb);
  const int64_t before = ff::av_rescale_q(
      ATarget - std::llround(kSeekTolerance * AV_TIME_BASE), AVRational{1, AV_TIME_BASE}, vtb);
  const bool audio = ivs->audio_stream >= 0 && ivs->audio_st && ivs->audioq.mutex;
  // The audio callback takes its packets under the audio lock: it meets the marker only once
  // the sound before it is dropped here.
  if (audio) S().SDL_LockAudio();
  if (audio) S().SDL_LockMutex(ivs->audioq.mutex);
  S().SDL_LockMutex(ivs->videoq.mutex);
  bool ok = !ivs->videoq.taken_untimed && ivs->videoq.taken_max_pts != INT64_MIN &&
            ivs->videoq.taken_max_pts < before;
  bool reached = false;
  for (TPacketNode* n = ivs->videoq.first_pkt; ok && n && !reached; n = n->next) {
    const AVPacket* p = n->pkt;
    if (IsMarkerPacket(p) || !p->data || p->pts == AV_NOPTS_VALUE) ok = false;
    else if (p->pts >= target) reached = true;
    else if (p->flags & AV_PKT_FLAG_KEY) ok = false;  // sought from there, less is decoded
  }
  ok = ok && reached;
  if (ok && audio) {
    // Markers of a seek the sound has not met yet (it takes none while paused) come first.
    const TPacketNode* n = ivs->audioq.first_pkt;
    while (n && IsFlushPacket(n->pkt)) n = n->next;
    const AVRational atb = ivs->audio_st.load()->time_base;
    ok = n && n->pkt->data && n->pkt->pts != AV_NOPTS_VALUE &&
         ff::av_rescale_q(n->pkt->pts, atb, AVRational{1, AV_TIME_BASE}) <= ATarget;
  }
  if (ok) {
    const double until = double(ATarget) / 1000000;
    ivs->video_drop_until = until;
    ivs->audio_drop_until = until;
    ivs->flush_exact = 1;
    ivs->seek_flushed = 0;
    FPictEvent.ResetEvent();
    // As for a seek: done before the marker goes out (the picture after it ends the seek).
    ivs->flushed_gen = AGen;
    ivs->seek_done = 1;
    ok = packet_queue_put_marker_first_locked(S(), &ivs->videoq, ContinuePacket()) >= 0;
    // The sound is decoded afresh from its first queued packet and dropped up to the target.
    if (ok) FStatOnward++;
    if (ok && audio) {
      packet_queue_put_marker_first_locked(S(), &ivs->audioq, FlushPacket());
      drop_pending_sound(ivs, until, true);
    }
  }
  S().SDL_UnlockMutex(ivs->videoq.mutex);
  if (audio) {
    S().SDL_UnlockMutex(ivs->audioq.mutex);
    S().SDL_UnlockAudio();
  }
  return ok;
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

// 1 when the first packet of the picture stream read from here is a key frame (its time in
// AV_TIME_BASE units in AKeyTime, AV_NOPTS_VALUE when it has none), 0 when it is not, -1 when
// none comes (end of the input, error, or too many packets of other streams).
static int first_picture_packet_is_key(AVFormatContext* ic, int AVideoStream, AVPacket* APkt,
                                       int64_t& AKeyTime) {
  for (int n = 0; n < 2000; n++) {
    if (ff::av_read_frame(ic, APkt) < 0) return -1;
    const bool video = APkt->stream_index == AVideoStream;
    const bool key = (APkt->flags & AV_PKT_FLAG_KEY) != 0;
    const int64_t t = APkt->pts != AV_NOPTS_VALUE ? APkt->pts : APkt->dts;
    AKeyTime = t == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                   : ff::av_rescale_q(t, ic->streams[AVideoStream]->time_base,
                                                      AVRational{1, AV_TIME_BASE});
    ff::av_packet_unref(APkt);
    if (video) return key ? 1 : 0;
  }
  return -1;
}

// Reads on from here until a picture packet past ATarget (AV_TIME_BASE units): the byte
// position of the last key picture packet at or before it, -1 when none came.
static int64_t last_key_position(AVFormatContext* ic, int AVideoStream, AVPacket* APkt,
                                 int64_t ATarget) {
  int64_t best = -1;
  for (int n = 0; n < 5000; n++) {
    if (ff::av_read_frame(ic, APkt) < 0) break;
    const bool video = APkt->stream_index == AVideoStream;
    const bool key = (APkt->flags & AV_PKT_FLAG_KEY) != 0;
    const int64_t t = APkt->pts != AV_NOPTS_VALUE ? APkt->pts : APkt->dts;
    const int64_t pos = APkt->pos;
    ff::av_packet_unref(APkt);
    if (!video || t == AV_NOPTS_VALUE) continue;
    if (ff::av_rescale_q(t, ic->streams[AVideoStream]->time_base, AVRational{1, AV_TIME_BASE}) > ATarget)
      break;
    if (key && pos >= 0) best = pos;
  }
  return best;
}

int TCustomPlayer::seek_exact_keyframe(TVideoState* ivs, AVFormatContext* ic, int64_t ATarget,
                                       int AFlags, int AVideoStream) {
  int r = seek_at_or_before(ic, ATarget, AFlags);
  if (r < 0 || AVideoStream < 0) return r;
  // Demuxers without an index (MPEG-TS, MPEG-PS) land on any packet, where no picture can be
  // decoded until the next key frame, and seek by the clock reference, which runs behind the
  // pictures' times by the muxer's delay: they may land on a key frame past the target. Such
  // a landing is checked (reading ahead a little) and the seek goes back by growing steps,
  // before the file's start if need be, until the picture stream starts with a key frame at or
  // before the target, or with the same key frame as the step before (none is earlier).
  AVPacket* pkt = ff::av_packet_alloc();
  if (!pkt) return r;
  const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  const int64_t lowest = start - 30 * int64_t(AV_TIME_BASE);
  if (ic->iformat->flags & AVFMT_TS_DISCONT) {
    // These streams are read on from the landing to the key frame nearest before the target,
    // which is then sought by its byte position.
    int64_t at = ATarget, step = AV_TIME_BASE;
    for (int tries = 0; tries < 12 && !ivs->abort_request; tries++) {
      const int64_t pos = last_key_position(ic, AVideoStream, pkt, ATarget);
      if (pos >= 0) {
        FLastRead = ff::av_gettime();
        reset_input_io_error(ic);
        if (ff::av_seek_frame(ic, -1, pos, AVSEEK_FLAG_BYTE) >= 0) {
          ff::av_packet_free(&pkt);
          return 0;
        }
        break;
      }
      if (at <= lowest) break;
      at = std::max(lowest, at - step);
      step *= 2;
      FLastRead = ff::av_gettime();
      reset_input_io_error(ic);
      if (seek_at_or_before(ic, at, AFlags) < 0) break;
    }
    ff::av_packet_free(&pkt);
    FLastRead = ff::av_gettime();
    reset_input_io_error(ic);
    return seek_at_or_before(ic, at, AFlags);
  }
  int64_t at = ATarget, step = AV_TIME_BASE, last_key = AV_NOPTS_VALUE;
  for (int tries = 0; tries < 12 && !ivs->abort_request; tries++) {
    int64_t key_time = AV_NOPTS_VALUE;
    const int k = first_picture_packet_is_key(ic, AVideoStream, pkt, key_time);
    if (k < 0) break;
    if (k == 1) {
      if (key_time == AV_NOPTS_VALUE || key_time <= ATarget || key_time == last_key) break;
      last_key = key_time;
    }
    if (at <= lowest) break;
    at = std::max(lowest, at - step);
    step *= 2;
    FLastRead = ff::av_gettime();
    if (seek_at_or_before(ic, at, AFlags) < 0) break;
  }
  ff::av_packet_free(&pkt);
  FLastRead = ff::av_gettime();
  reset_input_io_error(ic);
  return seek_at_or_before(ic, at, AFlags);
}

void TCustomPlayer::end_seek_at_picture(TVideoState* ivs) {
  std::lock_guard<std::mutex> l(ivs->seek_lock);
  if (ivs->seek_gen == ivs->flushed_gen) FSeeking = false;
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
    // A step under way is a pause: its picture pauses the playback again, and the seek's
    // picture has to come all the same.
    ivs->seek_paused = ivs->paused || ivs->step;
    ivs->open_hold = 0;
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
  wake_video(ivs);  // a paused video thread carries out the seek
  if (AWaitForSeekEnd) {
    // Not once the read loop has ended (it carries out no seek) or the playback stops (a
    // playback no longer published may be freed already: it is not looked at).
    auto gone = [this, ivs] {
      return FVideoState.load() != ivs || ivs->read_loop_left || ivs->abort_request;
    };
    while (FSeekEvent.WaitFor(100) == WAIT_TIMEOUT && !gone())
      if (IsMainThread()) CheckSynchronize();
    if (ivs->video_stream >= 0)
      while (FPictEvent.WaitFor(100) == WAIT_TIMEOUT && !gone())
        if (IsMainThread()) CheckSynchronize();
  }
  // A seek the read loop will never carry out is no seek under way.
  if (FVideoState.load() == ivs && ivs->read_loop_left) FSeeking = false;
}

}  // namespace quenlow
