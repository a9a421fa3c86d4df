// Presentation and A/V sync: the refresh thread, the clocks, video_refresh with
// compute_target_delay and late drops, pausing the clocks, the SDL surface and the picture
// rectangle.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "mediart/ff_stubs.h"
#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/player.h"

namespace quenlow {

namespace {

// The pixel format the scaler writes for a screen surface, or -1 (none it writes as it is).
int ScreenPixelFormat(const SDL_Surface* AScreen) {
  if (!AScreen || !AScreen->format || !AScreen->pixels) return -1;
  const SDL_PixelFormat& f = *AScreen->format;
  if (SDL_BYTEORDER != SDL_LIL_ENDIAN) return -1;
  if (f.BytesPerPixel == 4 && f.Gmask == 0xff00 && (f.Amask == 0 || f.Amask == 0xff000000)) {
    if (f.Rmask == 0xff0000 && f.Bmask == 0xff) return AV_PIX_FMT_BGRA;
    if (f.Rmask == 0xff && f.Bmask == 0xff0000) return AV_PIX_FMT_RGBA;
  }
  if (f.BytesPerPixel == 2 && f.Gmask == 0x07e0) {
    if (f.Rmask == 0xf800 && f.Bmask == 0x1f) return AV_PIX_FMT_RGB565;
    if (f.Rmask == 0x1f && f.Bmask == 0xf800) return AV_PIX_FMT_BGR565;
  }
  return -1;
}

}  // namespace

static double now_seconds() { return double(ff::av_gettime()) / 1000000.0; }

int TCustomPlayer::refresh_thread(void* arg) {
  MaskFPExceptions();
  NameThisThread("qn-refresh");
  auto* ivs = static_cast<TVideoState*>(arg);
  return ivs->Owner->Guarded("RefreshThread", -1, [&] { return ivs->Owner->do_refresh_thread(ivs); });
}

// The waiters are told after the lock is let go: woken while it is held, a waiter would run
// only to block on it again (two switches instead of one).
void TCustomPlayer::wake_refresh(TVideoState* ivs, double ADue) {
  std::unique_lock<std::mutex> l(ivs->wake_lock);
  ivs->refresh_due = ADue > 0 ? ADue : 0;
  wake_refresh_if_late(ivs, l);
}

void TCustomPlayer::wake_refresh_if_late(TVideoState* ivs, std::unique_lock<std::mutex>& AHeld) {
  // A thread that runs (refresh_wait_until 0) reads refresh_due before it sleeps again; one
  // that sleeps is woken only if it would otherwise wake too late.
  if (ivs->refresh_wait_until != 0 && ivs->refresh_due >= ivs->refresh_wait_until - 0.0005)
    return;
  ivs->refresh_wake = true;
  AHeld.unlock();
  ivs->refresh_cv.notify_one();
}

void TCustomPlayer::wake_read(TVideoState* ivs) {
  {
    std::lock_guard<std::mutex> l(ivs->wake_lock);
    ivs->read_wake = true;
  }
  ivs->read_cv.notify_one();
}

void TCustomPlayer::wake_video(TVideoState* ivs) {
  // Under the lock the waiter tests its condition in: set before, the change is not missed.
  { std::lock_guard<std::mutex> l(ivs->wake_lock); }
  ivs->video_pause_cv.notify_all();
}

int TCustomPlayer::do_refresh_thread(TVideoState* ivs) {
  // A refresh is asked for when the next picture is due (video_refresh says when), when a
  // picture comes into an empty queue, and at least every 100 ms (positions while paused, the
  // end); the audio picture is redrawn every rdftspeed ms.
  // While a refresh is being handled, the thread sleeps until the next picture is likely due:
  // as far after the last due time as that one was after the one before (pictures come at a
  // steady pace). The handled refresh wakes it only if the time it then asks for is earlier;
  // a later one costs the wake the handled refresh would have cost.
  double last_due = 0, step = 0.1;
  while (ivs->abort_request != 1) {
    const bool audio_picture = ivs->audio_st && ivs->show_mode != SHOW_MODE_VIDEO;
    bool due;
    {
      std::unique_lock<std::mutex> l(ivs->wake_lock);
      const double now = now_seconds();
      double wait;
      if (audio_picture)
        wait = rdftspeed / 1000.0;
      else if (ivs->refresh == 1 && ivs->refresh_due <= last_due && last_due + step > now)
        wait = std::min(last_due + step - now, 0.1);  // no new time yet: the likely one
      else if (ivs->refresh == 1 && ivs->refresh_due <= now + 0.0005)
        wait = 0.1;  // due, but the last one is still being handled: woken when it is
      else
        wait = std::clamp(ivs->refresh_due - now, 0.0, 0.1);
      bool woken = true;
      if (wait > 0) {
        ivs->refresh_wait_until = now + wait;
        woken = ivs->refresh_cv.wait_for(l, std::chrono::duration<double>(wait), [&] {
          // The audio picture keeps its own pace: only a stop cuts its wait short.
          return (ivs->refresh_wake && !audio_picture) || ivs->abort_request == 1;
        });
      }
      ivs->refresh_wait_until = 0;
      ivs->refresh_wake = false;
      due = audio_picture || ivs->refresh_due <= now_seconds() + 0.0005 || (!woken && wait >= 0.1);
      if (due && ivs->refresh != 1) {
        const double d = ivs->refresh_due > 0 ? ivs->refresh_due : now_seconds();
        step = d > last_due && d - last_due <= 0.1 ? d - last_due : 0.1;
        last_due = d;
      }
    }
    if (ivs->abort_request == 1) break;
    if (due && ivs->refresh != 1) {
      ivs->refresh = 1;
      if (!PushUserEvent(FF_REFRESH_EVENT, ivs)) ivs->refresh = 0;
    }
  }
  return 0;
}

double TCustomPlayer::get_audio_clock(TVideoState* ivs) {
  if (ivs->audio_clock_stale) {
    const double hint = ivs->audio_clock_hint;
    if (!std::isnan(hint)) return hint;
  }
  if (ivs->paused) return ivs->audio_current_pts;
  // Before the first audio callback there is no drift yet: the clock stands at the start (the
  // drift of zero would make it the wall clock, far past the end of any media).
  if (ivs->audio_current_pts_drift == 0) return double(ivs->StartTime) / 1000000.0;
  return ivs->audio_current_pts_drift + now_seconds();
}

double TCustomPlayer::get_video_clock(TVideoState* ivs) {
  if (ivs->paused) return ivs->video_current_pts;
  if (ivs->video_current_pts_drift != 0) return ivs->video_current_pts_drift + now_seconds();
  return double(ivs->StartTime) / 1000000.0;
}

double TCustomPlayer::get_external_clock(TVideoState* ivs) {
  return ivs->external_clock + double(ff::av_gettime() - ivs->external_clock_time) * 0.000001;
}

double TCustomPlayer::get_master_clock(TVideoState* ivs) {
  switch (ivs->av_sync_type) {
    case AV_SYNC_VIDEO_MASTER:
      return ivs->video_st ? get_video_clock(ivs) : get_audio_clock(ivs);
    case AV_SYNC_AUDIO_MASTER:
      // A stale audio clock (right after a flush) does not lead: the video keeps its pace.
      return ivs->audio_st && !ivs->audio_clock_stale ? get_audio_clock(ivs) : get_video_clock(ivs);
    default:
      return get_external_clock(ivs);
  }
}

double TCustomPlayer::compute_target_delay(double delay, TVideoState* ivs) {
  if (!((ivs->av_sync_type == AV_SYNC_AUDIO_MASTER && ivs->audio_st) ||
        ivs->av_sync_type == AV_SYNC_EXTERNAL_CLOCK))
    return delay;
  const double diff = get_video_clock(ivs) - get_master_clock(ivs);
  if (std::fabs(diff) >= AV_NOSYNC_THRESHOLD) return delay;
  const double threshold = std::max(AV_SYNC_THRESHOLD, delay);
  if (diff <= -threshold) return 0;
  if (diff >= threshold) return 2 * delay;
  return delay;
}

void TCustomPlayer::update_video_pts(TVideoState* ivs, double pts, int64_t pos) {
  ivs->video_current_pts = pts;
  ivs->video_current_pts_drift = pts - now_seconds();
  ivs->video_current_pos = pos;
  ivs->frame_last_pts = pts;
}

void TCustomPlayer::pictq_next_picture(TVideoState* ivs) {
  ivs->pictq_rindex = (ivs->pictq_rindex + 1) % VIDEO_PICTURE_QUEUE_SIZE;
  S().SDL_LockMutex(ivs->pictq_mutex);
  ivs->pictq_size--;
  S().SDL_UnlockMutex(ivs->pictq_mutex);
  S().SDL_CondSignal(ivs->pictq_cond);  // after the lock, which the woken decoder takes
}

void TCustomPlayer::video_refresh(TVideoState* ivs, bool update_queue) {
  bool seek_mode = ivs->seek_done != 0;
  bool show_position = true;
  bool shown = false;  // a picture was shown by this refresh
  // FSeeking is cleared only after the first picture of a seek is queued: read first, it tells
  // an empty queue of a seek in progress (whose clock is still the old one) from a drained one.
  const bool seeking = FSeeking;
  if (ivs->video_st) {
    for (;;) {
      if (ivs->seek_done) seek_mode = true;
      if (!update_queue) {
        // A redraw (exposed, resized while paused) shows the picture shown last again; the
        // waiting ones keep their turn.
        video_display(ivs);
        if (seeking) show_position = false;
        break;
      }
      if (ivs->pictq_size == 0) {
        S().SDL_LockMutex(ivs->pictq_mutex);
        if (ivs->frame_last_dropped_pts != double(AV_NOPTS_VALUE) &&
            ivs->frame_last_dropped_pts > ivs->frame_last_pts) {
          update_video_pts(ivs, ivs->frame_last_dropped_pts, ivs->frame_last_dropped_pos);
          ivs->frame_last_dropped_pts = double(AV_NOPTS_VALUE);
        }
        S().SDL_UnlockMutex(ivs->pictq_mutex);
        if (seeking && !shown) show_position = false;
        wake_refresh(ivs, now_seconds() + 0.1);  // or when a picture comes
        // A picture queued since the queue was found empty asked for a refresh at once, which
        // the line above has just put off.
        if (ivs->pictq_size > 0) wake_refresh(ivs);
        break;
      }
      TVideoPicture* vp = &ivs->pictq[ivs->pictq_rindex];
      if (vp->skip) {
        pictq_next_picture(ivs);
        continue;
      }
      // The first picture after a flush (open, seek) is shown at once, and its display period
      // starts now: the time spent decoding up to it is not a delay to catch up with.
      const bool first = ivs->frame_last_pts == double(AV_NOPTS_VALUE);
      if (!first && ivs->open_hold && ivs->paused && !ivs->step) {
        wake_refresh(ivs, now_seconds() + 0.1);
        break;
      }
      const double last_duration = vp->pts - ivs->frame_last_pts;
      if (last_duration > 0 && last_duration < AV_NOSYNC_THRESHOLD)
        ivs->frame_last_duration = last_duration;
      const double delay = compute_target_delay(ivs->frame_last_duration, ivs);
      const double time = now_seconds();
      if (first) ivs->frame_timer = time;
      if (time < ivs->frame_timer + delay) {
        wake_refresh(ivs, ivs->frame_timer + delay);  // the next refresh when it is due
        if (!shown) return;
        break;
      }
      if (delay > 0)
        ivs->frame_timer =
            ivs->frame_timer + delay * std::max(1.0, std::floor((time - ivs->frame_timer) / delay));
      S().SDL_LockMutex(ivs->pictq_mutex);
      update_video_pts(ivs, vp->pts, vp->pos);
      S().SDL_UnlockMutex(ivs->pictq_mutex);
      double duration;
      if (ivs->pictq_size > 1)
        duration = ivs->pictq[(ivs->pictq_rindex + 1) % VIDEO_PICTURE_QUEUE_SIZE].pts - vp->pts;
      else
        duration = vp->duration;
      if (ivs->pictq_size > 1 &&
          ((seek_mode && !ivs->flush_exact) || ((framedrop > 0 || (framedrop != 0 && ivs->audio_st)) &&
                         time > ivs->frame_timer + duration && !ivs->IsDevice))) {
        ivs->frame_drops_late++;
        FStatLate++;
        pictq_next_picture(ivs);
        if (!shown) show_position = false;
        continue;
      }
      if (ivs->anchor_pending && !ivs->paused) {
        // After a flush the display timer is set from the master clock once that clock is
        // the new one, so that the pictures come due as the master clock reaches them
        // (otherwise the first picture's chance offset, up to a frame, would stay).
        const bool audio_master = ivs->av_sync_type == AV_SYNC_AUDIO_MASTER && ivs->audio_st;
        if (ivs->av_sync_type == AV_SYNC_EXTERNAL_CLOCK ||
            (audio_master && !ivs->audio_clock_stale)) {
          const double diff = vp->pts - get_master_clock(ivs);
          if (std::fabs(diff) < AV_NOSYNC_THRESHOLD) ivs->frame_timer = time + diff;
          ivs->anchor_pending = 0;
        } else if (!audio_master) {
          ivs->anchor_pending = 0;  // the video is the master: nothing to follow
        }
      }
      if (ivs->subtitle_st) expire_subtitles(ivs);
      ivs->pictq_cindex = ivs->pictq_rindex;
      video_display(ivs);
      // Shown before the decoder thread got to say so: this picture's position is the one to
      // report now, not the next one's.
      if (vp->ends_seek) end_seek_at_picture(ivs);
      FStatShown++;
      if (OnPictureShown) OnPictureShown(get_video_clock(ivs), get_master_clock(ivs));
      pictq_next_picture(ivs);
      // The next picture is looked at at once: its time sets the next refresh (or it is late
      // and goes now).
      shown = true;
    }
  } else if (ivs->audio_st) {
    video_display(ivs);
  } else {
    return;
  }
  if (show_position) DoPosition();
}

void TCustomPlayer::stream_toggle_pause(TVideoState* ivs) {
  if (FSeekEvent.WaitFor(250) == WAIT_TIMEOUT) FSeekEvent.SetEvent();
  if (FVideoState != ivs && FVideoStateCB != ivs) return;
  if (ivs->paused) {
    // The time paused moves the timer on; with no picture shown since the open or the last
    // flush the clocks are not set yet (the sum would put the next picture decades ahead):
    // the next picture is due now.
    if (ivs->frame_last_pts == double(AV_NOPTS_VALUE))
      ivs->frame_timer = now_seconds();
    else
      ivs->frame_timer =
          ivs->frame_timer + now_seconds() + ivs->video_current_pts_drift - ivs->video_current_pts;
    if (ivs->read_pause_return != AVERROR(ENOSYS))
      ivs->video_current_pts = ivs->video_current_pts_drift + now_seconds();
    ivs->video_current_pts_drift = ivs->video_current_pts - now_seconds();
    ivs->paused = 0;
    ivs->open_hold = 0;
    ivs->anchor_pending = 1;  // the audio goes on from where it stood: the pictures follow it
    wake_read(ivs);
    wake_refresh(ivs);
    wake_video(ivs);
  } else {
    if (ivs->video_st && FPictEvent.WaitFor(250) == WAIT_TIMEOUT) FPictEvent.SetEvent();
    if (FVideoState != ivs && FVideoStateCB != ivs) return;
    ivs->paused = 1;
  }
}

int TCustomPlayer::video_open(TVideoState* ivs, bool force_set_video_mode) {
  int w, h;
  if (is_full_screen && Ffs_screen_width > 0) {
    w = Ffs_screen_width;
    h = Ffs_screen_height;
  } else if (!is_full_screen && ScreenWidth > 0) {
    w = ScreenWidth;
    h = ScreenHeight;
  } else if (ivs->out_w > 0) {
    w = ivs->out_w & ~1;
    h = ivs->out_h & ~1;
  } else {
    w = 640;
    h = 480;
  }
  if (Fscreen && ivs->width == Fscreen->w && w == Fscreen->w && ivs->height == Fscreen->h &&
      h == Fscreen->h && !force_set_video_mode)
    return 0;
  Uint32 flags = SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_HWACCEL;
  flags |= is_full_screen ? SDL_FULLSCREEN : SDL_RESIZABLE;
  Fscreen = set_video_mode(ivs, w, h, flags);
  if (!Fscreen) {
    DoErrLog("SDL: could not set video mode.", false);
    return -1;
  }
  FScreenFormat = ScreenPixelFormat(Fscreen);
  if (FScreenHandle == 0) S().SDL_WM_SetCaption("RODododi", "RODododi");
  ivs->width = Fscreen->w;
  ivs->height = Fscreen->h;
  ivs->no_background = 1;
  return 0;
}

bool TCustomPlayer::ready_to_free_overlays(TVideoState* ivs) {
  if (!S().IsCompat()) return true;
  if (!Fscreen) return true;  // no mode set: nothing was displayed
  if (std::this_thread::get_id() != FVideoModeThread) return false;
  const TVideoPicture& shown = ivs->pictq[ivs->pictq_cindex];
  TRect r;
  {
    std::lock_guard<std::mutex> l(FDisplayRectLock);
    r = FDisplayRect;
  }
  if (shown.bmp && shown.uploaded && !FSurfaceUnseen && r.Right > r.Left && r.Bottom > r.Top) {
    SDL_Rect rect{Sint16(r.Left), Sint16(r.Top), Uint16(r.Right - r.Left), Uint16(r.Bottom - r.Top)};
    S().SDL_DisplayYUVOverlay(shown.bmp, &rect);
  }
  S().SDL_UpdateRect(Fscreen, 0, 0, 0, 0);  // the whole screen: presented now
  return true;
}

SDL_Surface* TCustomPlayer::set_mode_anew(int w, int h, Uint32 flags) {
  FVideoModeThread = std::this_thread::get_id();
  if (Fscreen && (Fscreen->w != w || Fscreen->h != h) && S().KeepsScreenTextureAcrossModeSets()) {
    // A mode set with other flags than the mode before (here without or with a frame, which an
    // embedded window does not show) makes the library build its window, renderer and screen
    // texture anew at the new size; the mode set wanted then does it again with its own flags.
    // Should that first one fail, the library has torn everything down as well.
    S().SDL_SetVideoMode(w, h, FVideoBpp, flags ^ SDL_NOFRAME);
  }
  return S().SDL_SetVideoMode(w, h, FVideoBpp, flags);
}

SDL_Surface* TCustomPlayer::set_video_mode(TVideoState* ivs, int w, int h, Uint32 flags) {
  if (!S().IsCompat() || !ivs || !ivs->pictq_mutex) return set_mode_anew(w, h, flags);
  // sdl12-compat destroys its window and renderer on every mode set, and with the renderer
  // every texture made on it: an overlay made before keeps a dangling texture. Drawing it
  // shows nothing, and freeing it later destroys whatever texture took that memory since
  // (SDL_FreeYUVOverlay then spins for ever at the close). So the overlays are freed while
  // their renderer still lives, and made again under the new mode with the pictures they held.
  struct TKept {
    bool had = false;
    std::vector<uint8_t> planes[3];
  } kept[VIDEO_PICTURE_QUEUE_SIZE];
  S().SDL_LockMutex(ivs->pictq_mutex);
  // The decoder thread writes into an overlay (picture hooks) only while its slot is filling.
  const auto filling = [ivs] {
    for (const TVideoPicture& vp : ivs->pictq)
      if (vp.filling) return true;
    return false;
  };
  while (filling()) {
    S().SDL_UnlockMutex(ivs->pictq_mutex);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    S().SDL_LockMutex(ivs->pictq_mutex);
  }
  bool any = false;
  for (const TVideoPicture& vp : ivs->pictq) any = any || vp.bmp;
  // (Off the thread that set the mode before, the old overlays are left to SDL's end.)
  const bool can_free = !any || ready_to_free_overlays(ivs);
  for (int i = 0; i < VIDEO_PICTURE_QUEUE_SIZE; i++) {
    TVideoPicture& vp = ivs->pictq[i];
    if (!vp.bmp) continue;
    kept[i].had = true;
    if (vp.uploaded) {
      // The picture lives only in the overlay (its frame went back to the decoder).
      S().SDL_LockYUVOverlay(vp.bmp);
      for (int p = 0; p < 3 && p < vp.bmp->planes; p++) {
        const int rows = p == 0 ? vp.height : vp.height / 2;
        const uint8_t* from = vp.bmp->pixels[p];
        kept[i].planes[p].assign(from, from + size_t(vp.bmp->pitches[p]) * size_t(rows));
      }
      S().SDL_UnlockYUVOverlay(vp.bmp);
    }
    if (can_free) S().SDL_FreeYUVOverlay(vp.bmp);
    vp.bmp = nullptr;
  }
  SDL_Surface* screen = set_mode_anew(w, h, flags);
  for (int i = 0; i < VIDEO_PICTURE_QUEUE_SIZE; i++) {
    TVideoPicture& vp = ivs->pictq[i];
    if (!kept[i].had || !screen) continue;
    vp.bmp = S().SDL_CreateYUVOverlay(vp.width, vp.height, SDL_YV12_OVERLAY, screen);
    if (!vp.bmp) {
      // The decoder thread asks for a new one for its next picture in this slot.
      vp.uploaded = 0;
      continue;
    }
    if (kept[i].planes[0].empty()) continue;
    S().SDL_LockYUVOverlay(vp.bmp);
    for (int p = 0; p < 3 && p < vp.bmp->planes; p++) {
      const int rows = p == 0 ? vp.height : vp.height / 2;
      const size_t pitch = size_t(kept[i].planes[p].size()) / size_t(std::max(rows, 1));
      const size_t line = std::min<size_t>(pitch, vp.bmp->pitches[p]);
      for (int y = 0; y < rows; y++)
        memcpy(vp.bmp->pixels[p] + size_t(y) * vp.bmp->pitches[p],
               kept[i].planes[p].data() + size_t(y) * pitch, line);
    }
    S().SDL_UnlockYUVOverlay(vp.bmp);
  }
  S().SDL_UnlockMutex(ivs->pictq_mutex);
  return screen;
}

void TCustomPlayer::video_display(TVideoState* ivs) {
  if (!Fscreen) video_open(ivs, false);
  if (!Fscreen) return;
  if (ivs->audio_st && ivs->show_mode != SHOW_MODE_VIDEO)
    video_audio_display(ivs);
  else if (ivs->video_st)
    video_image_display(ivs);
}

void TCustomPlayer::fill_rectangle(int x, int y, int w, int h, Uint32 color) {
  SDL_Rect rect{Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
  S().SDL_FillRect(Fscreen, &rect, color);
}

void TCustomPlayer::video_image_display(TVideoState* ivs) {
  // The picture shown last (video_refresh moves it on when it shows the next one).
  TVideoPicture* vp = &ivs->pictq[ivs->pictq_cindex];
  if (!vp->bmp) return;
  float a;
  const float ar = FAspectRatio;
  if (ar < 0 && ivs->width && ivs->height) {
    a = float(ivs->width) / float(ivs->height);
  } else if (ar > 0) {
    a = ar;
  } else {
    float sar = vp->sample_aspect_ratio.num ? float(av_q2d(vp->sample_aspect_ratio)) : 0.0f;
    if (sar <= 0) sar = 1.0f;
    a = float(vp->width) * sar / float(vp->height);
  }
  draw_subtitles(ivs, vp);
  int h = ivs->height;
  int w = int(std::lrint(h * a)) & ~1;
  if (w > ivs->width) {
    w = ivs->width;
    h = int(std::lrint(w / a)) & ~1;
  }
  const int x = (ivs->width - w) / 2;
  const int y = (ivs->height - h) / 2;
  SDL_Rect rect{Sint16(ivs->xleft + x), Sint16(ivs->ytop + y), Uint16(std::max(w, 1)),
                Uint16(std::max(h, 1))};
  const bool moved = UpdateDisplayRect(rect);
  // Copying a picture to the dummy driver's invisible surface (and converting it there) shows
  // nothing: the picture waits in its slot, where CurrentFrame still reads it.
  if (FSurfaceUnseen) return;
  if (overlay_shows_own_values(vp)) {
    show_on_screen(ivs, vp, rect);
  } else {
    upload_picture(ivs, vp);
    S().SDL_DisplayYUVOverlay(vp->bmp, &rect);
  }
  // The bands beside or above and below the picture: the window keeps whatever was there last
  // (a wider picture before an aspect change, a menu closed over it, new area after a resize).
  if (moved || ivs->no_background) {
    ivs->no_background = 0;
    fill_bands(ivs, x, y, w, h);
  }
}

bool TCustomPlayer::overlay_shows_own_values(const TVideoPicture* vp) const {
  return vp->bmp && !vp->bmp->hw_overlay && FScreenFormat >= 0 && !S().IsCompat();
}

void TCustomPlayer::show_on_screen(TVideoState* ivs, TVideoPicture* vp, const SDL_Rect& ARect) {
  // The screen may have been set again (a resize) since the last picture.
  const int format = ScreenPixelFormat(Fscreen);
  if (format != FScreenFormat) {
    // Pictures copied for the old format: shown by SDL this once.
    FScreenFormat = format;
    upload_picture(ivs, vp);
    S().SDL_DisplayYUVOverlay(vp->bmp, const_cast<SDL_Rect*>(&ARect));
    return;
  }
  const int x = std::max<int>(ARect.x, 0), y = std::max<int>(ARect.y, 0);
  const int w = std::min<int>(ARect.w, Fscreen->w - x) & ~1, h = std::min<int>(ARect.h, Fscreen->h - y) & ~1;
  if (w <= 0 || h <= 0) return;
  // A picture not copied into its overlay yet (nothing drawn on it, nobody read it) is
  // converted from its decoded frame: no copy at all. A reference keeps the frame while a
  // snapshot on another thread may copy it into the overlay and let it go.
  if (!FScreenFrame) FScreenFrame = ff::av_frame_alloc();
  bool from_frame = false;
  S().SDL_LockMutex(ivs->pictq_mutex);
  if (FScreenFrame && !vp->uploaded && !vp->filling && !VerticalFlip && vp->frame &&
      vp->frame->buf[0] && vp->frame->format == AV_PIX_FMT_YUV420P &&
      vp->frame->width >= vp->width && vp->frame->height >= vp->height)
    from_frame = ff::av_frame_ref(FScreenFrame, vp->frame) >= 0;
  if (!from_frame) upload_picture_locked(vp);
  S().SDL_UnlockMutex(ivs->pictq_mutex);
  const int range = from_frame ? int(FScreenFrame->color_range) : vp->colour_range;
  const int space = from_frame ? int(FScreenFrame->colorspace) : vp->colour_space;
  // Same size: the scaler's unscaled conversion (SIMD); else scaled as it converts.
  SwsContext* ctx = ff::sws_getCachedContext(FScreenConvert, vp->width, vp->height,
                                             AV_PIX_FMT_YUV420P, w, h, AVPixelFormat(format),
                                             SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  const int key[3] = {range, space, vp->height >= 720 ? 1 : 0};
  if (ctx && (ctx != FScreenConvert || !std::equal(key, key + 3, FScreenConvertKey))) {
    FScreenConvert = ctx;
    // Unspecified: limited range, BT.709 from 720 lines, BT.601 below (as overlay_colour.h).
    int matrix = key[2] ? SWS_CS_ITU709 : SWS_CS_ITU601;
    switch (space) {
      case AVCOL_SPC_BT709: matrix = SWS_CS_ITU709; break;
      case AVCOL_SPC_BT470BG:
      case AVCOL_SPC_SMPTE170M: matrix = SWS_CS_ITU601; break;
      case AVCOL_SPC_SMPTE240M: matrix = SWS_CS_SMPTE240M; break;
      case AVCOL_SPC_FCC: matrix = SWS_CS_FCC; break;
      case AVCOL_SPC_BT2020_NCL:
      case AVCOL_SPC_BT2020_CL: matrix = SWS_CS_BT2020; break;
      default: break;
    }
    const int* coefficients = ff::sws_getCoefficients(matrix);
    ff::sws_setColorspaceDetails(ctx, coefficients, range == AVCOL_RANGE_JPEG ? 1 : 0,
                                 coefficients, 1, 0, 1 << 16, 1 << 16);
    std::copy(key, key + 3, FScreenConvertKey);
  }
  const bool lock = SDL_MUSTLOCK(Fscreen);
  if (ctx && (!lock || S().SDL_LockSurface(Fscreen) == 0)) {
    TAVPicture pict;
    if (from_frame) {
      for (int p = 0; p < 3; p++) {
        pict.data[p] = FScreenFrame->data[p];
        pict.linesize[p] = FScreenFrame->linesize[p];
      }
    } else {
      S().SDL_LockYUVOverlay(vp->bmp);
      OverlayPlanes(vp->bmp, pict);
    }
    const uint8_t* src[4] = {pict.data[0], pict.data[1], pict.data[2], nullptr};
    const int src_linesize[4] = {pict.linesize[0], pict.linesize[1], pict.linesize[2], 0};
    uint8_t* dst[4] = {static_cast<uint8_t*>(Fscreen->pixels) + std::ptrdiff_t(y) * Fscreen->pitch +
                           std::ptrdiff_t(x) * Fscreen->format->BytesPerPixel,
                       nullptr, nullptr, nullptr};
    const int dst_linesize[4] = {Fscreen->pitch, 0, 0, 0};
    ff::sws_scale(ctx, src, src_linesize, 0, vp->height, dst, dst_linesize);
    if (!from_frame) S().SDL_UnlockYUVOverlay(vp->bmp);
    if (lock) S().SDL_UnlockSurface(Fscreen);
    S().SDL_UpdateRect(Fscreen, x, y, Uint32(w), Uint32(h));
  }
  if (from_frame) ff::av_frame_unref(FScreenFrame);
}

void TCustomPlayer::fill_bands(TVideoState* ivs, int x, int y, int w, int h) {
  const Uint32 black = S().SDL_MapRGB(Fscreen->format, 0, 0, 0);
  const int W = ivs->width, H = ivs->height;
  const SDL_Rect bands[4] = {
      {Sint16(ivs->xleft), Sint16(ivs->ytop), Uint16(W), Uint16(std::max(y, 0))},
      {Sint16(ivs->xleft), Sint16(ivs->ytop + y + h), Uint16(W), Uint16(std::max(H - y - h, 0))},
      {Sint16(ivs->xleft), Sint16(ivs->ytop + y), Uint16(std::max(x, 0)), Uint16(h)},
      {Sint16(ivs->xleft + x + w), Sint16(ivs->ytop + y), Uint16(std::max(W - x - w, 0)), Uint16(h)},
  };
  for (SDL_Rect band : bands) {
    if (band.w == 0 || band.h == 0) continue;
    S().SDL_FillRect(Fscreen, &band, black);
    S().SDL_UpdateRect(Fscreen, band.x, band.y, band.w, band.h);
  }
}

void TCustomPlayer::video_audio_display(TVideoState* ivs) {
  TAudioDisplayInput in;
  in.show_mode = ivs->show_mode;
  in.xleft = ivs->xleft;
  in.ytop = ivs->ytop;
  in.width = ivs->width;
  in.height = ivs->height;
  in.audio_tgt_channels = ivs->audio_tgt_channels;
  in.audio_tgt_freq = ivs->audio_tgt_freq;
  in.audio_write_buf_size = ivs->audio_write_buf_size;
  in.paused = ivs->paused != 0;
  in.audio_callback_time = Faudio_callback_time;
  in.now = ff::av_gettime();
  TAudioDisplayTarget target;
  target.fill_rectangle = [this](int x, int y, int w, int h, uint32_t color) {
    fill_rectangle(x, y, w, h, color);
  };
  target.map_rgb = [this](uint8_t r, uint8_t g, uint8_t b) {
    return S().SDL_MapRGB(Fscreen->format, r, g, b);
  };
  target.update_rect = [this](int x, int y, int w, int h) {
    S().SDL_UpdateRect(Fscreen, x, y, w, h);
  };
  // The audio callback adds samples to the ring under the audio lock; drawing reads them.
  S().SDL_LockAudio();
  quenlow::video_audio_display(ivs->vis, in, target);
  S().SDL_UnlockAudio();
}

}  // namespace quenlow
