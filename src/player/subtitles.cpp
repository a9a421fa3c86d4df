// Bitmap subtitles: the subtitle thread and the subtitle queue, expiry before each picture and
// blending into the overlay.
#include "mediart/ff_stubs.h"
#include "mediart/fpu.h"
#include "player/packet_queue.h"
#include "player/player.h"
#include "player/subtitle_blend.h"

namespace quenlow {

int TCustomPlayer::subtitle_thread(void* arg) {
  MaskFPExceptions();
  auto* ivs = static_cast<TVideoState*>(arg);
  return ivs->Owner->Guarded("SubtitleThread", -1, [&] { return ivs->Owner->do_subtitle_thread(ivs); });
}

int TCustomPlayer::do_subtitle_thread(TVideoState* ivs) {
  AVPacket* pkt = ff::av_packet_alloc();
  if (!pkt) return 0;
  for (;;) {
    while (ivs->paused && !ivs->subtitleq.abort_request && !ivs->seek_paused) Sleep(10);
    if (packet_queue_get(S(), &ivs->subtitleq, pkt, true) < 0) break;
    if (IsFlushPacket(pkt)) {
      ff::av_packet_unref(pkt);
      ff::avcodec_flush_buffers(ivs->subtitle_dec);
      continue;
    }
    S().SDL_LockMutex(ivs->subpq_mutex);
    while (ivs->subpq_size >= SUBPICTURE_QUEUE_SIZE && !ivs->subtitleq.abort_request)
      S().SDL_CondWait(ivs->subpq_cond, ivs->subpq_mutex);
    S().SDL_UnlockMutex(ivs->subpq_mutex);
    if (ivs->subtitleq.abort_request) break;
    TSubPicture* sp = &ivs->subpq[ivs->subpq_windex];
    const double pts =
        pkt->pts != AV_NOPTS_VALUE ? av_q2d(ivs->subtitle_st.load()->time_base) * pkt->pts : 0.0;
    int got = 0;
    ff::avcodec_decode_subtitle2(ivs->subtitle_dec, &sp->sub, &got, pkt);
    if (got && sp->sub.format == 0) {
      sp->pts = pts;
      convert_subtitle_palettes(sp->sub);
      ivs->subpq_windex = (ivs->subpq_windex + 1) % SUBPICTURE_QUEUE_SIZE;
      S().SDL_LockMutex(ivs->subpq_mutex);
      ivs->subpq_size++;
      S().SDL_UnlockMutex(ivs->subpq_mutex);
    } else if (got) {
      ff::avsubtitle_free(&sp->sub);
    }
    ff::av_packet_unref(pkt);
  }
  ff::av_packet_free(&pkt);
  return 0;
}

void TCustomPlayer::free_subpicture(TSubPicture* sp) { ff::avsubtitle_free(&sp->sub); }

void TCustomPlayer::expire_subtitles(TVideoState* ivs) {
  if (ivs->subtitle_stream_changed) {
    S().SDL_LockMutex(ivs->subpq_mutex);
    while (ivs->subpq_size) {
      free_subpicture(&ivs->subpq[ivs->subpq_rindex]);
      ivs->subpq_rindex = (ivs->subpq_rindex + 1) % SUBPICTURE_QUEUE_SIZE;
      ivs->subpq_size--;
    }
    ivs->subtitle_stream_changed = 0;
    S().SDL_CondSignal(ivs->subpq_cond);
    S().SDL_UnlockMutex(ivs->subpq_mutex);
    return;
  }
  if (ivs->subpq_size > 0) {
    TSubPicture* sp = &ivs->subpq[ivs->subpq_rindex];
    TSubPicture* sp2 = ivs->subpq_size > 1
                           ? &ivs->subpq[(ivs->subpq_rindex + 1) % SUBPICTURE_QUEUE_SIZE]
                           : nullptr;
    const double cur = ivs->video_current_pts;
    if (cur > sp->pts + double(sp->sub.end_display_time) / 1000 ||
        (sp2 && cur > sp2->pts + double(sp2->sub.start_display_time) / 1000)) {
      free_subpicture(sp);
      ivs->subpq_rindex = (ivs->subpq_rindex + 1) % SUBPICTURE_QUEUE_SIZE;
      S().SDL_LockMutex(ivs->subpq_mutex);
      ivs->subpq_size--;
      S().SDL_CondSignal(ivs->subpq_cond);
      S().SDL_UnlockMutex(ivs->subpq_mutex);
    }
  }
}

void TCustomPlayer::blend_current_subtitle(TVideoState* ivs, TVideoPicture* vp) {
  if (ivs->subpq_size <= 0) return;
  TSubPicture* sp = &ivs->subpq[ivs->subpq_rindex];
  if (vp->pts < sp->pts + double(sp->sub.start_display_time) / 1000) return;
  S().SDL_LockYUVOverlay(vp->bmp);
  TPlanarPicture pict;
  OverlayPlanes(vp->bmp, pict);
  pict.w = vp->width;
  pict.h = vp->height;
  for (unsigned i = 0; i < sp->sub.num_rects; i++)
    if (sp->sub.rects[i]) blend_subrect(pict, *sp->sub.rects[i], vp->width, vp->height);
  S().SDL_UnlockYUVOverlay(vp->bmp);
}

}  // namespace quenlow
