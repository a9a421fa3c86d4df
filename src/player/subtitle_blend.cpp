/*
 * Converts subtitle palettes from RGBA to YUVA in 10-bit fixed point and blends two kinds of
 * overlay into a planar 4:2:0 picture: palette-indexed subtitle rectangles and single-colour text
 * coverage bitmaps. Both blend luma per pixel and chroma once per 2 x 2 luma block, averaging
 * alpha over the block. A rectangle's palette must already hold YUVA entries
 * (convert_subtitle_palettes first), because the blend reads Y, U and V straight out of them. The
 * AVSubtitleRect overload only copies the fields into a TSubtitleRect.
 */
#include "player/subtitle_blend.h"

#include <algorithm>

#include "mediart/ffheaders.h"

namespace quenlow {

namespace {

// The coefficients are the BT.601 factors scaled to studio range (219/255 for Y, 224/255 for
// U and V), then rounded(x * 1024 + 0.5).
constexpr int FIX(double x) { return static_cast<int>(x * (1 << SCALEBITS) + 0.5 + 0.5); }

constexpr int CY_R = FIX(0.29900 * 219.0 / 255.0);
constexpr int CY_G = FIX(0.58700 * 219.0 / 255.0);
constexpr int CY_B = FIX(0.11400 * 219.0 / 255.0);
constexpr int CU_R = FIX(0.16874 * 224.0 / 255.0);
constexpr int CU_G = FIX(0.33126 * 224.0 / 255.0);
constexpr int CUV_MAX = FIX(0.50000 * 224.0 / 255.0);
constexpr int CV_G = FIX(0.41869 * 224.0 / 255.0);
constexpr int CV_B = FIX(0.08131 * 224.0 / 255.0);
// Check: white (255,255,255) gives Y = (881 * 255 + 512 + 16384) >> 10 = 235, and black gives 16,
// the studio-range ends.
static_assert(CY_R == 263 && CY_G == 517 && CY_B == 101);
static_assert(CU_R == 152 && CU_G == 298 && CUV_MAX == 450 && CV_G == 377 && CV_B == 74);

// A palette index at or past nb_colors, or a missing palette, gives entry 0. Its alpha is 0, so
// the pixel leaves the picture unchanged.
int PaletteEntryAt(const TSubtitleRect& r, int x, int y, uint32_t& AEntry) {
  const uint8_t index = r.pixels[static_cast<intptr_t>(y) * r.linesize + x];
  AEntry = index < r.nb_colors && r.palette ? r.palette[index] : 0;  // outside: transparent
  return index;
}

}  // namespace

uint32_t rgba_to_yuva(uint32_t ARGBA) {
  const int a = static_cast<int>(ARGBA >> 24) & 0xff;
  const int r = static_cast<int>(ARGBA >> 16) & 0xff;
  const int g = static_cast<int>(ARGBA >> 8) & 0xff;
  const int b = static_cast<int>(ARGBA) & 0xff;
  const int y = (CY_R * r + CY_G * g + CY_B * b + (ONE_HALF + (16 << SCALEBITS))) >> SCALEBITS;
  // The ONE_HALF - 1 rounding with a +128 offset keeps grey at U = V = 128: white gives (0 + 511)
  // >> 10 = 0, plus 128.
  const int u = ((-CU_R * r - CU_G * g + CUV_MAX * b + ONE_HALF - 1) >> SCALEBITS) + 128;
  const int v = ((CUV_MAX * r - CV_G * g - CV_B * b + ONE_HALF - 1) >> SCALEBITS) + 128;
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(y) << 16 |
         static_cast<uint32_t>(u) << 8 | static_cast<uint32_t>(v);
}

void convert_palette_to_yuva(uint32_t* APalette, int ANbColors) {
  for (int i = 0; i < ANbColors; ++i) APalette[i] = rgba_to_yuva(APalette[i]);
}

// Converts in place, so a palette must go through this only once; a second pass would treat YUVA
// as RGBA.
bool convert_subtitle_palettes(AVSubtitle& ASub) {
  if (ASub.format != 0) return false;
  for (unsigned i = 0; i < ASub.num_rects; ++i) {
    AVSubtitleRect* r = ASub.rects[i];
    if (r && r->data[1])
      convert_palette_to_yuva(reinterpret_cast<uint32_t*>(r->data[1]), std::min(r->nb_colors, 256));
  }
  return true;
}

void blend_subrect(const TPlanarPicture& ADst, const TSubtitleRect& ARect, int imgw, int imgh) {
  if (!ARect.pixels || imgw <= 0 || imgh <= 0) return;
  // The size is clipped first, then the position is clamped so the whole clipped rectangle fits.
  // Example: w = 100 at x = 650 in a 720-wide picture is drawn at x = 620, shifted rather than
  // cut. The source is always read from its top-left corner.
  const int dstw = std::clamp(ARect.w, 0, imgw);
  const int dsth = std::clamp(ARect.h, 0, imgh);
  const int dstx = std::clamp(ARect.x, 0, imgw - dstw);
  const int dsty = std::clamp(ARect.y, 0, imgh - dsth);
  if (dstw == 0 || dsth == 0) return;

  // Luma: each covered sample with the alpha of its own pixel.
  for (int j = 0; j < dsth; ++j) {
    uint8_t* lum = ADst.Row(0, dsty + j) + dstx;
    for (int i = 0; i < dstw; ++i) {
      uint32_t e = 0;
      PaletteEntryAt(ARect, i, j, e);
      const int a = static_cast<int>(e >> 24);
      lum[i] = static_cast<uint8_t>(alpha_blend(a, lum[i], static_cast<int>(e >> 16) & 0xff, 0));
    }
  }

  // Chroma: one U and V sample per 2 x 2 luma block, blended with the sums over the block's
  // covered pixels (4, 2 or 1 of them).
  const int cx0 = dstx >> 1, cx1 = (dstx + dstw - 1) >> 1;
  // Because dsty + dsth - 1 is at most imgh - 1, cy1 stays inside a chroma plane of (imgh + 1) / 2
  // rows; the same holds for the columns.
  const int cy0 = dsty >> 1, cy1 = (dsty + dsth - 1) >> 1;
  for (int cy = cy0; cy <= cy1; ++cy) {
    const int ly0 = std::max(cy * 2, dsty), ly1 = std::min(cy * 2 + 1, dsty + dsth - 1);
    uint8_t* cb = ADst.Row(1, cy);
    uint8_t* cr = ADst.Row(2, cy);
    for (int cx = cx0; cx <= cx1; ++cx) {
      const int lx0 = std::max(cx * 2, dstx), lx1 = std::min(cx * 2 + 1, dstx + dstw - 1);
      int sum_a = 0, sum_u = 0, sum_v = 0, n = 0;
      for (int ly = ly0; ly <= ly1; ++ly)
        for (int lx = lx0; lx <= lx1; ++lx) {
          uint32_t e = 0;
          PaletteEntryAt(ARect, lx - dstx, ly - dsty, e);
          sum_a += static_cast<int>(e >> 24);
          sum_u += static_cast<int>(e >> 8) & 0xff;
          sum_v += static_cast<int>(e) & 0xff;
          ++n;
        }
      // With n covered pixels the sums are n times a single value, and s is log2 n. So sum_a >> s
      // is the mean alpha, and alpha_blend scales the old sample by 2^s to match sum_u and sum_v.
      // For example, with n = 4, old U 100, four entries of U 200 and alpha 255, the result is
      // 200.
      const int s = n == 4 ? 2 : n == 2 ? 1 : 0;
      cb[cx] = static_cast<uint8_t>(alpha_blend(sum_a >> s, cb[cx], sum_u, s));
      cr[cx] = static_cast<uint8_t>(alpha_blend(sum_a >> s, cr[cx], sum_v, s));
    }
  }
}

void blend_subrect(const TPlanarPicture& ADst, const AVSubtitleRect& ARect, int imgw, int imgh) {
  TSubtitleRect r;
  r.x = ARect.x;
  r.y = ARect.y;
  r.w = ARect.w;
  r.h = ARect.h;
  r.pixels = ARect.data[0];
  r.linesize = ARect.linesize[0];
  r.palette = reinterpret_cast<const uint32_t*>(ARect.data[1]);
  r.nb_colors = ARect.nb_colors;
  blend_subrect(ADst, r, imgw, imgh);
}

void blend_alpha_bitmap(const TPlanarPicture& ADst, const TAlphaBitmap& ABitmap, int imgw,
                        int imgh) {
  const TAlphaBitmap& b = ABitmap;
  // Unlike blend_subrect, the bitmap is cut at the picture edges rather than moved.
  if (!b.coverage || imgw <= 0 || imgh <= 0) return;
  const int opacity = static_cast<int>(b.argb >> 24);
  if (opacity == 0) return;
  const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
  const int x1 = std::min(b.x + b.w, imgw), y1 = std::min(b.y + b.h, imgh);
  if (x0 >= x1 || y0 >= y1) return;
  // Alpha is forced opaque because only Y, U and V are used here; the colour's own opacity is
  // applied through alpha.
  const uint32_t yuv = rgba_to_yuva(0xFF000000u | (b.argb & 0xFFFFFFu));
  const int ny = static_cast<int>(yuv >> 16) & 0xff;
  const int nu = static_cast<int>(yuv >> 8) & 0xff;
  const int nv = static_cast<int>(yuv) & 0xff;
  // Coverage of picture pixel (x, y) scaled by the colour's opacity, 0..255; 0 outside.
  auto alpha = [&](int x, int y) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return 0;
    const int c = b.coverage[static_cast<intptr_t>(y - b.y) * b.stride + (x - b.x)];
    // Rounded product: full coverage at opacity 128 gives (255 * 128 + 127) / 255 = 128.
    return (c * opacity + 127) / 255;
  };
  for (int y = y0; y < y1; ++y) {
    uint8_t* lum = ADst.Row(0, y);
    for (int x = x0; x < x1; ++x) {
      const int a = alpha(x, y);
      if (a) lum[x] = static_cast<uint8_t>(alpha_blend(a, lum[x], ny, 0));
    }
  }
  const int cw = ChromaSize(imgw, 1), ch = ChromaSize(imgh, 1);
  // The bounds on cw and ch keep the block loop inside the chroma planes for an odd picture size.
  for (int cy = y0 >> 1; cy <= (y1 - 1) >> 1 && cy < ch; ++cy) {
    uint8_t* cb = ADst.Row(1, cy);
    uint8_t* cr = ADst.Row(2, cy);
    for (int cx = x0 >> 1; cx <= (x1 - 1) >> 1 && cx < cw; ++cx) {
      const int sum = alpha(2 * cx, 2 * cy) + alpha(2 * cx + 1, 2 * cy) +
                      alpha(2 * cx, 2 * cy + 1) + alpha(2 * cx + 1, 2 * cy + 1);
      // Rounded mean of the four alphas. Pixels outside the bitmap count as 0, so the chroma at
      // its edges is blended more weakly.
      const int a = (sum + 2) >> 2;
      if (!a) continue;
      cb[cx] = static_cast<uint8_t>(alpha_blend(a, cb[cx], nu, 0));
      cr[cx] = static_cast<uint8_t>(alpha_blend(a, cr[cx], nv, 0));
    }
  }
}

}  // namespace quenlow
