// Access to the picture the component shows: the display rectangle, the shown picture as planes
// or as a bitmap, and the bitmap format of the video hook.
#include "player/player.h"
#include "player/overlay_colour.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "mediart/ff_stubs.h"

namespace quenlow {

// Stores the SDL rectangle as edges (right = x + w, bottom = y + h) under FDisplayRectLock and
// returns true only when it differs from the stored one, so the caller can skip work for an
// unchanged rectangle.
bool TCustomPlayer::UpdateDisplayRect(const SDL_Rect& R) {
  TRect r{R.x, R.y, R.x + R.w, R.y + R.h};
  std::lock_guard<std::mutex> l(FDisplayRectLock);
  if (r == FDisplayRect) return false;
  FDisplayRect = r;
  return true;
}

// Maps a rectangle in display coordinates to picture pixels. Its edges are ordered, clamped into
// the display rectangle, made relative to that rectangle's corner, then scaled by FFrameWidth and
// FFrameHeight over its size. Example: with the display spanning x 100..500 and FFrameWidth 1920,
// Left 300 becomes (300 - 100) * 1920 / 400 = 960. Without a playback the result is an empty
// rectangle.
TRect TCustomPlayer::DisplayToActualRect(TRect ADisplayRect) {
  TVideoState* ivs = FVideoState;
  if (!ivs) return TRect{};
  TRect r = ADisplayRect;
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  std::lock_guard<std::mutex> l(FDisplayRectLock);
  const TRect& d = FDisplayRect;
  // std::max keeps each clamp range ordered (low <= high), as std::clamp requires, even for an
  // inverted stored rectangle.
  r.Left = std::clamp(r.Left, d.Left, std::max(d.Left, d.Right));
  r.Right = std::clamp(r.Right, d.Left, std::max(d.Left, d.Right));
  r.Top = std::clamp(r.Top, d.Top, std::max(d.Top, d.Bottom));
  r.Bottom = std::clamp(r.Bottom, d.Top, std::max(d.Top, d.Bottom));
  r.Left -= d.Left;
  r.Right -= d.Left;
  r.Top -= d.Top;
  r.Bottom -= d.Top;
  const int dw = d.Right - d.Left, dh = d.Bottom - d.Top;
  // A zero or negative display size leaves the offsets unscaled instead of dividing by it. The
  // int64_t product keeps picture width times offset from overflowing int.
  if (dw > 0) {
    r.Left = int(int64_t(r.Left) * FFrameWidth / dw);
    r.Right = int(int64_t(r.Right) * FFrameWidth / dw);
  }
  if (dh > 0) {
    r.Top = int(int64_t(r.Top) * FFrameHeight / dh);
    r.Bottom = int(int64_t(r.Bottom) * FFrameHeight / dh);
  }
  return r;
}

namespace {

// The picture shown last, held (with the data lock, which keeps the shown slot where it is)
// while the decoder thread is not refilling its slot (it fills that slot only while no picture
// waits: before the first picture and after a flush).
struct TShownPicture {
  // Takes pictq_mutex and waits on pictq_cond while the shown slot is being filled. The mutex
  // stays held for the object's lifetime and the destructor releases it, so the picture cannot be
  // rewritten while it is read.
  TShownPicture(const TSDLLoader& sdl, TVideoState* ivs) : sdl(sdl), ivs(ivs) {
    sdl.SDL_LockMutex(ivs->pictq_mutex);
    vp = &ivs->pictq[ivs->pictq_cindex];
    while (vp->filling) sdl.SDL_CondWait(ivs->pictq_cond, ivs->pictq_mutex);
  }
  ~TShownPicture() { sdl.SDL_UnlockMutex(ivs->pictq_mutex); }
  // A copy would unlock the mutex a second time.
  TShownPicture(const TShownPicture&) = delete;
  TShownPicture& operator=(const TShownPicture&) = delete;
  const TSDLLoader& sdl;
  TVideoState* ivs;
  TVideoPicture* vp = nullptr;
};

}  // namespace

bool TCustomPlayer::CurrentFramePlanes(std::vector<uint8_t>& AOut, int& AWidth, int& AHeight,
                                       int64_t& APTS) {
  AOut.clear();
  AWidth = AHeight = 0;
  APTS = -1;
  LockData(INFINITE);
  TVideoState* ivs = FVideoState;
  if (!ivs || !ivs->video_st) {
    UnlockData();
    return false;
  }
  TShownPicture shown(S(), ivs);
  TVideoPicture* vp = shown.vp;
  // The result is microseconds from the playback's start: pts 2.5 s with StartTime 500000 gives
  // 2500000 - 500000 = 2000000.
  APTS = std::llrint(vp->pts * 1000000) - ivs->StartTime;
  bool ok = false;
  if (vp->bmp) {
    // A picture not yet shown may exist only as its decoded frame, so it is copied into the
    // overlay before the overlay is read.
    upload_picture_locked(vp);
    S().SDL_LockYUVOverlay(vp->bmp);
    const int w = vp->width, h = vp->height;
    // Packed YUV 4:2:0: a w×h Y plane, then U and V at (w/2)×(h/2) each. For 1920×1080 that is
    // 2073600 + 2 × 518400 = 3110400 bytes.
    AOut.resize(size_t(w) * h * 3 / 2);
    // The picture's own values, from the overlay's re-encoding of them (planes Y, V, U).
    TAVPicture pict;
    OverlayPlanes(vp->bmp, pict);
    const uint8_t* src[3] = {pict.data[0], pict.data[1], pict.data[2]};
    uint8_t* dst[3] = {AOut.data(), AOut.data() + size_t(w) * h,
                       AOut.data() + size_t(w) * h + size_t(w / 2) * (h / 2)};
    const int dst_linesize[3] = {w, w / 2, w / 2};
    CopyToOverlay(overlay_colour_map(vp, true), src, pict.linesize, dst, dst_linesize, w, h,
                  FPictureScratch);
    S().SDL_UnlockYUVOverlay(vp->bmp);
    AWidth = w;
    AHeight = h;
    ok = true;
  }
  UnlockData();
  return ok;
}

TBitmap& TCustomPlayer::CurrentFrame() {
  int64_t pts;
  return CurrentFrame(pts);
}

// Returns FRGBConverter's bitmap, which the next call overwrites. It is 0×0 without video, and
// otherwise sized upright (width and height swapped at 90 or 270 degrees of rotation). It is
// cleared first, so it stays blank when the slot has no overlay.
TBitmap& TCustomPlayer::CurrentFrame(int64_t& APTS) {
  TBitmap& bmp = FRGBConverter.Bitmap();
  APTS = -1;
  LockData(INFINITE);
  TVideoState* ivs = FVideoState;
  if (!ivs || !ivs->video_st || !ivs->video_dec) {
    UnlockData();
    bmp.SetSize(0, 0);
    return bmp;
  }
  if (ivs->rotation == 90 || ivs->rotation == 270)
    bmp.SetSize(ivs->video_dec->height, ivs->video_dec->width);
  else
    bmp.SetSize(ivs->video_dec->width, ivs->video_dec->height);
  bmp.Clear();
  TShownPicture shown(S(), ivs);
  TVideoPicture* vp = shown.vp;
  APTS = std::llrint(vp->pts * 1000000) - ivs->StartTime;
  if (vp->bmp) {
    upload_picture_locked(vp);
    S().SDL_LockYUVOverlay(vp->bmp);
    TAVPicture pict;
    OverlayPlanes(vp->bmp, pict);
    // The picture's own values, from the overlay's re-encoding of them.
    const int w = vp->width, h = vp->height;
    FPicturePlanes.resize(size_t(w) * h * 3 / 2);
    const uint8_t* src[3] = {pict.data[0], pict.data[1], pict.data[2]};
    uint8_t* own[3] = {FPicturePlanes.data(), FPicturePlanes.data() + size_t(w) * h,
                       FPicturePlanes.data() + size_t(w) * h + size_t(w / 2) * (h / 2)};
    const int own_linesize[3] = {w, w / 2, w / 2};
    CopyToOverlay(overlay_colour_map(vp, true), src, pict.linesize, own, own_linesize, w, h,
                  FPictureScratch);
    // Points pict at the private copy, so the converter reads the restored values and not the
    // overlay's.
    for (int p = 0; p < 3; p++) {
      pict.data[p] = own[p];
      pict.linesize[p] = own_linesize[p];
    }
    // A failed conversion leaves a 0×0 bitmap.
    if (!FRGBConverter.PictureToRGB(&pict, AV_PIX_FMT_YUV420P, vp->width, vp->height, true))
      bmp.SetSize(0, 0);
    S().SDL_UnlockYUVOverlay(vp->bmp);
  }
  UnlockData();
  return bmp;
}

// SetVideoHookBitsPixel sets both converters together, so their depths are expected to match.
int TCustomPlayer::VideoHookBitsPixel() const {
  MediaAssert(FRGBConverter.BitsPixel() == FHookConverter.BitsPixel(),
              "both converters have the same bits per pixel", "Src/FFPlay");
  return FRGBConverter.BitsPixel();
}

void TCustomPlayer::SetVideoHookBitsPixel(int AValue) {
  FRGBConverter.SetBitsPixel(AValue);
  FHookConverter.SetBitsPixel(AValue);
}

}  // namespace quenlow
