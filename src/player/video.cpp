// The video pipeline: frame delay, the video thread (decode, early drop, filter chain,
// deinterlace, flip), the picture queue and overlay allocation, the frame hook.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mediart/ff_stubs.h"
#include "mediart/ffcompat.h"
#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/overlay_colour.h"
#include "player/packet_queue.h"
#include "player/player.h"
#include "player/video_filters.h"

namespace quenlow {

namespace {

std::vector<int16_t>& overlay_scratch() {
  thread_local std::vector<int16_t> scratch;
  return scratch;
}

}  // namespace

int DisplayRotation(const AVStream* AStream) {
  const auto* m = reinterpret_cast<const int32_t*>(
      ffcompat::StreamSideData(AStream, AV_PKT_DATA_DISPLAYMATRIX));
  if (!m) return 0;
  // The matrix's angle is counter-clockwise; the picture is to be turned the other way.
  const double theta = -ff::av_display_rotation_get(m);
  if (std::isnan(theta)) return 0;
  const int degrees = int(std::lrint(theta / 90)) * 90;
  if (std::fabs(theta - degrees) > 1) return 0;  // not a quarter turn: shown as stored
  return ((degrees % 360) + 360) % 360;
}

std::string RotationFilters(int ADegrees) {
  switch (ADegrees) {
    case 90: return "transpose=clock";
    case 180: return "hflip,vflip";
    case 270: return "transpose=cclock";
    default: return {};
  }
}

void TCustomPlayer::choose_frame_delay(TVideoState* ivs) {
  AVStream* st = ivs->video_st;
  AVCodecContext* dec = ivs->video_dec;
  // This library generation leaves the decoder's time base unset: the stream's time base with
  // the codec's ticks per frame stands for it.
  AVRational tb = dec->time_base.num ? dec->time_base : st->time_base;
  // The container's rate of pictures. Not r_frame_rate alone: that is the finest rate its
  // timestamps need, which for codecs that code fields is the field rate with libavformat 61
  // and later (50 for a raw H.264 stream of 25 pictures a second).
  const AVRational g = ff::av_guess_frame_rate(ivs->ic, st, nullptr);
  const AVRational r = g.num > 0 && g.den > 0 ? g : st->r_frame_rate;
  AVRational f;
  if (!FForceFrameRate.empty() && ff::av_parse_video_rate(&f, FForceFrameRate.c_str()) >= 0) {
    Log(TLogLevel::llInfo,
        Format("Force stream %d frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)", st->index,
               tb.num ? double(tb.den) / tb.num : 0.0, tb.den, tb.num, double(f.num) / f.den, f.num,
               f.den));
    ivs->frame_delay = double(f.den) / f.num;
  } else if (!AutoAdjustFrameRate) {
    // The stream's own frame rate (its time base is often a fine clock, 1/12800 s in MP4).
    if (r.num > 0 && r.den > 0)
      ivs->frame_delay = double(r.den) / r.num;
    else
      ivs->frame_delay = double(tb.num) * ffcompat::TicksPerFrame(dec) / tb.den;
  } else if (int64_t(tb.num) == r.den &&
             int64_t(r.num) * ffcompat::TicksPerFrame(dec) == tb.den) {
    ivs->frame_delay = double(tb.num) / tb.den;
  } else {
    Log(TLogLevel::llInfo,
        Format("Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) "
               "-> %2.2f (%d/%d)",
               st->index, tb.num ? double(tb.den) / tb.num : 0.0, tb.den, tb.num,
               r.den ? double(r.num) / r.den : 0.0, r.num, r.den));
    ivs->frame_delay = r.num ? double(r.den) / r.num : 0.04;
  }
}

int TCustomPlayer::video_thread(void* arg) {
  MaskFPExceptions();
  NameThisThread("qn-video");
  auto* ivs = static_cast<TVideoState*>(arg);
  return ivs->Owner->Guarded("VideoThread", -1, [&] { return ivs->Owner->do_video_thread(ivs); });
}

int TCustomPlayer::get_video_frame(TVideoState* ivs, AVFrame* frame, AVPacket* pkt,
                                   bool& need_packet) {
  AVCodecContext* dec = ivs->video_dec;
  int got = 0;
  bool from_held = false;
  if (!need_packet) {
    int r = ff::avcodec_receive_frame(dec, frame);
    if (r >= 0) {
      got = 1;
    } else {
      need_packet = true;  // EAGAIN, drained, or a decode error: feed the next packet
      if (r == AVERROR_EOF && ivs->video_held && ivs->video_held->buf[0]) {
        // The target of an exact seek lies past the last picture: that one is shown.
        ff::av_frame_move_ref(frame, ivs->video_held);
        ivs->video_dropping = NAN;
        from_held = true;
        got = 1;
      }
    }
  }
  if (!got) {
    if (packet_queue_get(S(), &ivs->videoq, pkt, true) < 0) return -1;
    if (ivs->videoq.nb_packets <= MIN_FRAMES) wake_read(ivs);  // room for more
    if (IsMarkerPacket(pkt)) {
      // After the continue marker the decoder decodes on: the pictures up to the target are
      // dropped as after a flush.
      const bool keep_decoder = IsContinuePacket(pkt);
      ff::av_packet_unref(pkt);
      if (!keep_decoder) ff::avcodec_flush_buffers(dec);
      S().SDL_LockMutex(ivs->pictq_mutex);
      for (auto& vp : ivs->pictq) vp.skip = 1;
      if (ivs->pictq_size) {
        // The refresh takes the pictures off now, not when the next one would have been due.
        S().SDL_UnlockMutex(ivs->pictq_mutex);
        wake_refresh(ivs);
        S().SDL_LockMutex(ivs->pictq_mutex);
      }
      while (ivs->pictq_size && !ivs->videoq.abort_request)
        S().SDL_CondWait(ivs->pictq_cond, ivs->pictq_mutex);
      ivs->video_current_pos = -1;
      ivs->frame_last_pts = double(AV_NOPTS_VALUE);
      ivs->frame_last_duration = 0;
      ivs->frame_timer = double(ff::av_gettime()) / 1000000.0;
      ivs->frame_last_dropped_pts = double(AV_NOPTS_VALUE);
      ivs->seek_flushed = 1;
      ivs->video_dropping = ivs->video_drop_until;
      ivs->video_next_pts = AV_NOPTS_VALUE;
      ivs->anchor_pending = 1;
      if (ivs->video_held) ff::av_frame_unref(ivs->video_held);
      S().SDL_UnlockMutex(ivs->pictq_mutex);
      need_packet = true;
      return 0;
    }
    const bool eos = pkt->data == nullptr && pkt->size == 0;
    if (eos && ivs->EventEOF == 0) DoPosition();
    // A seek that lands at the end brings no picture: the end of the stream ends the seek.
    // (An exact seek still dropping pictures shows the last one it dropped.)
    const bool held = ivs->video_held && ivs->video_held->buf[0];
    if (eos && FSeeking && !ivs->seek_req && !ivs->seek_done && !held) FSeeking = false;
    if (!eos) {
      AVDiscard want = skip_frame;
      if (!std::isnan(ivs->video_dropping) && pkt->pts != AV_NOPTS_VALUE &&
          pkt->pts * av_q2d(ivs->video_st.load()->time_base) <
              ivs->video_dropping - kSeekSkipAhead)
        want = std::max(want, AVDISCARD_NONREF);
      if (dec->skip_frame != want) dec->skip_frame = want;
    }
    if (!eos) ffcompat::MarkPacketPosition(pkt);
    ff::avcodec_send_packet(dec, eos ? nullptr : pkt);
    ff::av_packet_unref(pkt);
    need_packet = false;
    return 0;
  }
  const AVRational stb = ivs->video_st.load()->time_base;
  int64_t pts;
  if (from_held)
    pts = ivs->video_held_pts;
  else if (decoder_reorder_pts == -1)
    pts = frame->best_effort_timestamp;
  else if (decoder_reorder_pts != 0)
    pts = frame->pts;
  else
    pts = frame->pkt_dts;
  // A picture without a time follows the one decoded before it, dropped or not (the last
  // pictures a decoder gives back at the end of the stream may come without one).
  if (pts == AV_NOPTS_VALUE) pts = ivs->video_next_pts;
  if (pts != AV_NOPTS_VALUE)
    ivs->video_next_pts =
        pts + std::llrint(ivs->frame_delay * (1 + frame->repeat_pict * 0.5) / av_q2d(stb));
  if (!std::isnan(ivs->video_dropping)) {
    // An exact seek: pictures before its target are decoded and dropped (a picture without a
    // time, none decoded before it since the seek, cannot be placed and ends the dropping).
    // The last one is kept in case the stream ends before the target.
    const double dpts = pts == AV_NOPTS_VALUE ? 0 : pts * av_q2d(stb);
    if (pts != AV_NOPTS_VALUE && dpts < ivs->video_dropping - kSeekTolerance) {
      if (!ivs->video_held) ivs->video_held = ff::av_frame_alloc();
      if (ivs->video_held) {
        ff::av_frame_unref(ivs->video_held);
        ff::av_frame_move_ref(ivs->video_held, frame);
        ivs->video_held_pts = pts;
      } else {
        ff::av_frame_unref(frame);
      }
      return 0;
    }
    ivs->video_dropping = NAN;
    if (ivs->video_held) ff::av_frame_unref(ivs->video_held);
  }
  // A picture still without a time keeps none: it follows the picture shown before
  // (queue_picture).
  frame->pts = pts;
  int ret = 1;
  const bool has_audio = ivs->audio_st != nullptr;
  if (((ivs->av_sync_type == AV_SYNC_AUDIO_MASTER && has_audio) ||
       ivs->av_sync_type == AV_SYNC_EXTERNAL_CLOCK) &&
      (framedrop > 0 || (framedrop != 0 && has_audio))) {
    S().SDL_LockMutex(ivs->pictq_mutex);
    // Not while the clocks stand (paused) or a seek is still looking for its picture: the
    // clock then belongs to pictures from before the seek.
    if (ivs->frame_last_pts != double(AV_NOPTS_VALUE) && pts != AV_NOPTS_VALUE && !ivs->paused &&
        !ivs->seek_done) {
      const double clockdiff = get_video_clock(ivs) - get_master_clock(ivs);
      const double dpts = av_q2d(ivs->video_st.load()->time_base) * pts;
      const double ptsdiff = dpts - ivs->frame_last_pts;
      if (std::fabs(clockdiff) < AV_NOSYNC_THRESHOLD && ptsdiff > 0 &&
          ptsdiff < AV_NOSYNC_THRESHOLD &&
          clockdiff + ptsdiff - ivs->frame_last_filter_delay < 0) {
        ivs->frame_last_dropped_pos = ffcompat::FramePacketPosition(frame);
        ivs->frame_last_dropped_pts = dpts;
        ivs->frame_drops_early++;
        FStatEarly++;
        ret = 0;
      }
    }
    S().SDL_UnlockMutex(ivs->pictq_mutex);
  }
  if (ret == 1) ivs->frame_last_returned_time = double(ff::av_gettime()) / 1000000.0;
  else ff::av_frame_unref(frame);
  return ret;
}

int TCustomPlayer::do_video_thread(TVideoState* ivs) {
  AVFrame* frame = ff::av_frame_alloc();
  AVPacket* pkt = ff::av_packet_alloc();
  TVideoFilterChain chain;
  int last_w = 0, last_h = 0;
  AVPixelFormat last_fmt = AV_PIX_FMT_NONE;
  AVColorRange last_range = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace last_space = AVCOL_SPC_UNSPECIFIED;
  bool last_deint = false;
  bool configured = false;
  bool need_packet = true;
  std::vector<AVFrame*> outs;
  while (frame && pkt) {
    auto held = [ivs] {
      return ivs->paused && !ivs->videoq.abort_request && !ivs->seek_paused && !ivs->open_paused;
    };
    while (held()) {
      // Woken by a seek or the end of the pause; a stop and other changes are seen within 10 ms.
      std::unique_lock<std::mutex> l(ivs->wake_lock);
      ivs->video_pause_cv.wait_for(l, std::chrono::milliseconds(10), [&] { return !held(); });
    }
    int ret = get_video_frame(ivs, frame, pkt, need_packet);
    if (ret < 0) break;
    if (ret == 0) continue;
    bool deint = Deinterlace;
    if (!configured || frame->width != last_w || frame->height != last_h ||
        frame->format != last_fmt || frame->color_range != last_range ||
        frame->colorspace != last_space || deint != last_deint) {
      if (configured && (frame->width != last_w || frame->height != last_h))
        Log(TLogLevel::llInfo, Format("Frame changed from size:%dx%d to size:%dx%d", last_w,
                                      last_h, frame->width, frame->height));
      TFilterInput in;
      in.width = frame->width;
      in.height = frame->height;
      in.pix_fmt = AVPixelFormat(frame->format);
      in.color_range = frame->color_range;
      in.colorspace = frame->colorspace;
      const AVStream* vst = ivs->video_st;
      in.time_base = vst->time_base;
      in.sample_aspect_ratio = vst->sample_aspect_ratio.num
                                   ? vst->sample_aspect_ratio
                                   : frame->sample_aspect_ratio;
      // The turn of the display matrix, then the application's filters, then deinterlacing
      // of the filtered picture. A deinterlacer that cannot be set up is switched off and the
      // pictures go on without it; when the filters alone fail too, the fault is theirs and
      // deinterlacing stays on.
      std::string filters = VideoFilters;
      const std::string rotate = RotationFilters(ivs->rotation);
      if (!rotate.empty()) filters = filters.empty() ? rotate : rotate + "," + filters;
      std::string err;
      ivs->out_video_filter = nullptr;
      int configured_ret = -1;
      if (deint) {
        configured_ret = chain.Configure(in, filters.empty() ? "yadif" : filters + ",yadif",
                                         Fsws_flags, err);
        if (configured_ret < 0) {
          configured_ret = chain.Configure(in, filters, Fsws_flags, err);
          if (configured_ret >= 0) {
            Log(TLogLevel::llError, "deinterlacing failed.");
            Deinterlace = false;
            deint = false;
          }
        }
      } else {
        configured_ret = chain.Configure(in, filters, Fsws_flags, err);
      }
      if (configured_ret < 0) {
        // Without its filters there is no picture: the playback ends, saying why.
        DoErrLog(Format("Cannot set up the video filters \"%s\": %s", filters.c_str(),
                        err.c_str()),
                 true);
        PushQuitEvent(ivs);
        break;
      }
      ivs->out_w = chain.OutWidth();
      ivs->out_h = chain.OutHeight();
      ivs->out_fmt = chain.OutFormat();
      ivs->out_video_filter = &chain;
      last_w = frame->width;
      last_h = frame->height;
      last_fmt = AVPixelFormat(frame->format);
      last_range = frame->color_range;
      last_space = frame->colorspace;
      last_deint = deint;
      configured = true;
    }
    outs.clear();
    ret = chain.Run(frame, outs);
    bool leave = ret < 0 && ret != AVERROR(EAGAIN);
    for (AVFrame* out : outs) {
      if (!leave) {
        double delay = double(ff::av_gettime()) / 1000000.0 - ivs->frame_last_returned_time;
        if (std::fabs(delay) > AV_NOSYNC_THRESHOLD / 10.0) delay = 0;
        ivs->frame_last_filter_delay = delay;
        if (ivs->seek_done && ivs->seek_flushed) {
          ivs->seek_done = 0;
          ivs->seek_paused = 0;
        }
        const AVRational tb = chain.OutTimeBase();
        // NAN for a picture without a time: it follows the one before (a time of 0 is the
        // start, which the first picture after a seek back to the start has).
        const double pts = out->pts == AV_NOPTS_VALUE ? NAN : out->pts * av_q2d(tb);
        if (queue_picture(ivs, out, pts, ffcompat::FramePacketPosition(out)) < 0) {
          leave = true;
        } else {
          // A picture decoded before a requested flush is not the first one after the seek.
          if (ivs->seek_flushed) {
            FPictEvent.SetEvent();
            if (FSeeking) end_seek_at_picture(ivs);
          }
          ivs->EventEOF = 0;
          if (ivs->open_paused) {
            if (ivs->open_paused < 2) {
              ivs->open_paused++;
            } else {
              ivs->open_paused = 0;
              DoState(TPlayState::psPause);
            }
          }
          // A step pauses after its picture (a paused seek's picture, with a step made before
          // it, leaves the playback paused).
          if (ivs->step && !ivs->paused) stream_toggle_pause(ivs);
        }
      }
      ff::av_frame_free(&out);
    }
    if (leave) break;
  }
  ivs->out_video_filter = nullptr;
  ff::av_frame_free(&ivs->video_held);
  ff::av_packet_free(&pkt);
  ff::av_frame_free(&frame);
  return 0;
}

int TCustomPlayer::queue_picture(TVideoState* ivs, AVFrame* src_frame, double pts1, int64_t pos) {
  double pts;
  if (!std::isnan(pts1)) {
    ivs->video_clock = pts1;
    pts = pts1;
  } else {
    pts = ivs->video_clock;
  }
  const double delay = ivs->frame_delay + src_frame->repeat_pict * (ivs->frame_delay * 0.5);
  ivs->video_clock += delay;

  S().SDL_LockMutex(ivs->pictq_mutex);
  // Room for one more waiting picture, in a slot other than the one shown (which pictures
  // dropped late can leave next in turn).
  while ((ivs->pictq_size >= VIDEO_PICTURES_WAITING ||
          (ivs->pictq_size > 0 && ivs->pictq_windex == ivs->pictq_cindex)) &&
         !ivs->videoq.abort_request)
    S().SDL_CondWait(ivs->pictq_cond, ivs->pictq_mutex);
  S().SDL_UnlockMutex(ivs->pictq_mutex);
  if (ivs->videoq.abort_request) return -1;

  TVideoPicture* vp = &ivs->pictq[ivs->pictq_windex];
  vp->duration = delay;
  const int ow = src_frame->width & ~1, oh = src_frame->height & ~1;
  if (!vp->bmp || vp->reallocate || vp->width != ow || vp->height != oh) {
    vp->allocated = 0;
    vp->reallocate = 0;
    ivs->out_w = src_frame->width;
    ivs->out_h = src_frame->height;
    PushUserEvent(FF_ALLOC_EVENT, ivs);
    S().SDL_LockMutex(ivs->pictq_mutex);
    while (!vp->allocated && !ivs->videoq.abort_request)
      S().SDL_CondWait(ivs->pictq_cond, ivs->pictq_mutex);
    if (ivs->videoq.abort_request) {
      SDL_Event ev;
      if (S().SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_EVENTMASK(FF_ALLOC_EVENT)) != 1 &&
          FReady) {
        // The allocation is under way on the event-loop thread: let it finish.
        while (!vp->allocated) S().SDL_CondWait(ivs->pictq_cond, ivs->pictq_mutex);
      }
      S().SDL_UnlockMutex(ivs->pictq_mutex);
      return -1;
    }
    S().SDL_UnlockMutex(ivs->pictq_mutex);
  }
  if (vp->bmp) {
    // The slot may still be the picture shown last, which CurrentFramePlanes copies.
    S().SDL_LockMutex(ivs->pictq_mutex);
    vp->filling = 1;
    vp->serial++;
    S().SDL_UnlockMutex(ivs->pictq_mutex);
    vp->sample_aspect_ratio = src_frame->sample_aspect_ratio;
    vp->uploaded = 0;
    if (!vp->frame) vp->frame = ff::av_frame_alloc();
    if (vp->frame) {
      ff::av_frame_unref(vp->frame);
      ff::av_frame_move_ref(vp->frame, src_frame);
    }
    const bool hooks = (VideoHook && OnVideoHook) || (FrameHook && OnFrameHook);
    if (hooks || !vp->frame) {
      // The hooks see and change the picture in the overlay, on this thread, as it is queued.
      const AVFrame* from = vp->frame ? vp->frame : src_frame;
      S().SDL_LockYUVOverlay(vp->bmp);
      TAVPicture src_pict, pict;
      copy_to_overlay(vp, from, src_pict, pict, false);
      DoVideoHook(ivs, &src_pict, &pict, AVPixelFormat(from->format), AV_PIX_FMT_YUV420P,
                  vp->width, vp->height, pts);
      DoFrameHook(ivs, &pict, AV_PIX_FMT_YUV420P, vp->width, vp->height, pts);
      // The hooks work on the picture's own values; the screen's encoding comes after them.
      const uint8_t* planes[3] = {pict.data[0], pict.data[1], pict.data[2]};
      const int linesizes[3] = {pict.linesize[0], pict.linesize[1], pict.linesize[2]};
      CopyToOverlay(overlay_colour_map(vp, false), planes, linesizes, pict.data, linesizes,
                    vp->width, vp->height, overlay_scratch());
      S().SDL_UnlockYUVOverlay(vp->bmp);
      vp->uploaded = 1;
      if (vp->frame) ff::av_frame_unref(vp->frame);
    }
    vp->pts = pts;
    vp->pos = pos;
    vp->skip = 0;
    vp->ends_seek = ivs->seek_flushed && FSeeking ? 1 : 0;
    ivs->pictq_windex = (ivs->pictq_windex + 1) % VIDEO_PICTURE_QUEUE_SIZE;
    S().SDL_LockMutex(ivs->pictq_mutex);
    vp->filling = 0;
    const bool into_empty = ++ivs->pictq_size == 1;
    S().SDL_UnlockMutex(ivs->pictq_mutex);
    S().SDL_CondSignal(ivs->pictq_cond);
    // A picture behind another one is looked at when that one has been shown; the refresh is
    // woken only for a picture that finds the queue empty.
    if (into_empty) wake_refresh(ivs);
  }
  return 0;
}

// The re-encoding of AFrame's kind of picture for the way the loaded SDL shows vp's overlay
// (kept per thread: pictures are copied on the video thread and on the refresh's).
const TOverlayColourMap& TCustomPlayer::overlay_colour_map(const TVideoPicture* vp,
                                                           bool AFromOverlay) {
  static const TOverlayColourMap own_values{};  // a plain copy
  if (overlay_shows_own_values(vp)) return own_values;
  const TOverlayDecode decode = S().IsCompat() || vp->bmp->hw_overlay
                                    ? TOverlayDecode::Bt601Limited
                                    : TOverlayDecode::ClassicSoftware;
  thread_local TOverlayColourMap map;
  thread_local int key[5] = {-1, -1, -1, -1, -1};
  const int k[5] = {vp->colour_range, vp->colour_space, vp->height >= 720 ? 1 : 0, int(decode),
                    int(AFromOverlay)};
  if (!std::equal(k, k + 5, key)) {
    BuildOverlayColourMap(map, k[0], k[1], vp->height, decode, AFromOverlay);
    std::copy(k, k + 5, key);
  }
  return map;
}

void TCustomPlayer::copy_to_overlay(TVideoPicture* vp, const AVFrame* AFrame, TAVPicture& ASrc,
                                    TAVPicture& ADst, bool ARecolour) {
  vp->colour_range = AFrame->color_range;
  vp->colour_space = AFrame->colorspace;
  OverlayPlanes(vp->bmp, ADst);
  ADst.data[3] = nullptr;
  ADst.linesize[3] = 0;
  for (int p = 0; p < 3; p++) {
    ASrc.data[p] = AFrame->data[p];
    ASrc.linesize[p] = AFrame->linesize[p];
  }
  ASrc.data[3] = nullptr;
  ASrc.linesize[3] = 0;
  if (VerticalFlip) {
    ASrc.data[0] += ptrdiff_t(ASrc.linesize[0]) * (vp->height - 1);
    ASrc.linesize[0] = -ASrc.linesize[0];
    for (int p = 1; p < 3; p++) {
      ASrc.data[p] += ptrdiff_t(ASrc.linesize[p]) * (vp->height / 2 - 1);
      ASrc.linesize[p] = -ASrc.linesize[p];
    }
  }
  const uint8_t* src[4] = {ASrc.data[0], ASrc.data[1], ASrc.data[2], nullptr};
  if (!ARecolour) {
    ff::av_image_copy(ADst.data, ADst.linesize, src, ASrc.linesize, AV_PIX_FMT_YUV420P, vp->width,
                      vp->height);
    return;
  }
  CopyToOverlay(overlay_colour_map(vp, false), src, ASrc.linesize, ADst.data, ADst.linesize,
                vp->width, vp->height, overlay_scratch());
}

void TCustomPlayer::upload_picture_locked(TVideoPicture* vp) {
  if (vp->filling || vp->uploaded || !vp->bmp || !vp->frame || !vp->frame->buf[0]) return;
  S().SDL_LockYUVOverlay(vp->bmp);
  TAVPicture src, dst;
  copy_to_overlay(vp, vp->frame, src, dst, true);
  S().SDL_UnlockYUVOverlay(vp->bmp);
  vp->uploaded = 1;
  ff::av_frame_unref(vp->frame);  // its buffer goes back to the decoder
}

void TCustomPlayer::upload_picture(TVideoState* ivs, TVideoPicture* vp) {
  S().SDL_LockMutex(ivs->pictq_mutex);
  upload_picture_locked(vp);
  S().SDL_UnlockMutex(ivs->pictq_mutex);
}

void TCustomPlayer::alloc_picture(TVideoState* ivs) {
  TVideoPicture* vp = &ivs->pictq[ivs->pictq_windex];
  if (vp->bmp && ready_to_free_overlays(ivs)) S().SDL_FreeYUVOverlay(vp->bmp);
  vp->bmp = nullptr;
  vp->width = ivs->out_w & ~1;
  vp->height = ivs->out_h & ~1;
  vp->pix_fmt = AVPixelFormat(ivs->out_fmt.load());
  FFrameWidth = vp->width;
  FFrameHeight = vp->height;
  vp->bmp = S().SDL_CreateYUVOverlay(vp->width, vp->height, SDL_YV12_OVERLAY, Fscreen);
  if (!vp->bmp) {
    Log(TLogLevel::llFatal,
        Format("Error: the video system does not support an image size of %dx%d pixels. Try "
               "using -lowres or -vf \"scale=w:h\" to reduce the image size.",
               vp->width, vp->height));
    // The video thread waits for this slot: release it before the tear-down joins it.
    S().SDL_LockMutex(ivs->pictq_mutex);
    vp->allocated = 1;
    S().SDL_CondSignal(ivs->pictq_cond);
    S().SDL_UnlockMutex(ivs->pictq_mutex);
    do_exit();
    return;
  }
  S().SDL_LockMutex(ivs->pictq_mutex);
  vp->allocated = 1;
  S().SDL_CondSignal(ivs->pictq_cond);
  S().SDL_UnlockMutex(ivs->pictq_mutex);
}

bool TCustomPlayer::DoVideoHook(TVideoState* ivs, TAVPicture* src_picture,
                                TAVPicture* dest_picture, AVPixelFormat src_pix_fmt,
                                AVPixelFormat dest_pix_fmt, int width, int height, double pts) {
  if (!VideoHook || !OnVideoHook || !ivs) return false;
  if (!FHookConverter.PictureToRGB(src_picture, src_pix_fmt, width, height, true)) {
    Log(TLogLevel::llError, FHookConverter.LastErrMsg());
    return false;
  }
  bool update = true;
  try {
    OnVideoHook(this, FHookConverter.Bitmap(), std::llrint(pts * 1000000) - ivs->StartTime,
                update);
  } catch (const std::exception& e) {
    Log(TLogLevel::llError, std::string("Error occurs OnVideoHook: ") + e.what());
    return false;
  }
  if (!update) return false;
  FHookConverter.BitmapToRGB();
  if (FHookConverter.RGBToPicture(dest_picture, dest_pix_fmt, width, height)) return true;
  Log(TLogLevel::llError, FHookConverter.LastErrMsg());
  return false;
}

void TCustomPlayer::DoFrameHook(TVideoState* ivs, TAVPicture* pict, AVPixelFormat pix_fmt,
                                int width, int height, double pts) {
  if (!FrameHook || !OnFrameHook || !ivs) return;
  try {
    OnFrameHook(this, pict, pix_fmt, width, height, std::llrint(pts * 1000000) - ivs->StartTime);
  } catch (const std::exception& e) {
    Log(TLogLevel::llError, std::string("Error occurs OnFrameHook: ") + e.what());
  }
}

}  // namespace quenlow
