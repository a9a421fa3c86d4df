/*
 * Re-encodes a picture's YUV, from the range and matrix its frame declares, into values the
 * overlay's fixed decoding shows in the same colours, during the copy into a 4:2:0 overlay.
 * BuildOverlayColourMap forms a decoding matrix for each rule and composes one with the inverse of
 * the other into fixed-point tables. CopyToOverlay applies those tables, or copies rows plainly
 * when the map is an identity.
 */
#include "player/overlay_colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace quenlow {

namespace {

// RGB (0..255) = M * (Y - YOffset, Cb - 128, Cr - 128)
struct TDecodeRule {
  double M[3][3];
  double YOffset;
};

TDecodeRule Standard(bool AFull, double Kr, double Kb) {
  const double kg = 1 - Kr - Kb, ys = AFull ? 1.0 : 255.0 / 219, cs = AFull ? 1.0 : 255.0 / 224;
  return TDecodeRule{{{ys, 0, cs * 2 * (1 - Kr)},
                      {ys, -cs * 2 * (1 - Kb) * Kb / kg, -cs * 2 * (1 - Kr) * Kr / kg},
                      {ys, cs * 2 * (1 - Kb), 0}},
                     AFull ? 0.0 : 16.0};
}

// Classic SDL 1.2's software overlay (SDL_yuv_sw.c): luma taken as is, chroma by tables of
// 0.419/0.299, 0.114/0.331, 0.299/0.419 and 0.587/0.331 (full-range BT.601, rounded otherwise).
TDecodeRule ClassicSoftware() {
  return TDecodeRule{{{1, 0, 0.419 / 0.299}, {1, -0.114 / 0.331, -0.299 / 0.419}, {1, 0.587 / 0.331, 0}},
                     0.0};
}

// Each entry is a 2x2 minor of A taken transposed and divided by the determinant; the cyclic
// indices (j+1)%3 and (j+2)%3 give the cofactor signs without a separate sign term.
void Invert(const double A[3][3], double R[3][3]) {
  const double d = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
                   A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                   A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
      R[i][j] = (A[r1][c1] * A[r2][c2] - A[r1][c2] * A[r2][c1]) / d;
    }
}

// Drops the 6 fractional bits and clamps: 8352 (130.5 * 64) gives 130, and a negative sum gives 0.
inline uint8_t Clip6(int AValue) { return uint8_t(std::clamp(AValue >> 6, 0, 255)); }

}  // namespace

void BuildOverlayColourMap(TOverlayColourMap& AMap, int AColorRange, int AColorSpace, int AHeight,
                           TOverlayDecode ADecode, bool AFromOverlay) {
  const bool full = AColorRange == AVCOL_RANGE_JPEG;
  double kr = 0.299, kb = 0.114;
  switch (AColorSpace) {
    case AVCOL_SPC_BT709: kr = 0.2126; kb = 0.0722; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: break;
    case AVCOL_SPC_SMPTE240M: kr = 0.212; kb = 0.087; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: kr = 0.2627; kb = 0.0593; break;
    case AVCOL_SPC_FCC: kr = 0.30; kb = 0.11; break;
    default:
      if (AHeight >= 720) { kr = 0.2126; kb = 0.0722; }
      break;
  }
  TDecodeRule src = Standard(full, kr, kb);
  TDecodeRule dst =
      ADecode == TOverlayDecode::ClassicSoftware ? ClassicSoftware() : Standard(false, 0.299, 0.114);
  // The way back decodes by the overlay's rule and re-encodes by the picture's own.
  if (AFromOverlay) std::swap(src, dst);
  // (Y' - dst.YOffset, Cb' - 128, Cr' - 128) = dst.M^-1 * src.M * (Y - src.YOffset, Cb - 128, Cr - 128);
  // the chroma of a grey stays 0 both ways, so chroma maps from chroma alone.
  double inv[3][3], a[3][3];
  Invert(dst.M, inv);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      a[i][j] = 0;
      for (int k = 0; k < 3; k++) a[i][j] += inv[i][k] * src.M[k][j];
    }
  // The chroma columns carry no offset, so the new luma's constant term is dst.YOffset minus a00
  // times src.YOffset.
  const double yoffset = dst.YOffset - a[0][0] * src.YOffset;
  double off_identity = std::fabs(yoffset);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) off_identity = std::max(off_identity, std::fabs(a[i][j] - (i == j)) * 128);
  AMap.Identity = off_identity < 0.5;  // less than half a level anywhere
  // 1.0 is 16384. A full-range BT.601 picture into the limited-range overlay gives a00 = 219/255 ≈
  // 0.859, a scale of 14071.
  AMap.LumaScale = int(std::lround(a[0][0] * 16384));
  for (int v = 0; v < 256; v++) {
    const double c = v - 128;
    // The luma offset and its half-level rounding live in the Cb table alone, so the sum of the
    // two luma tables carries them once; the chroma tables add 128.5 in the same way, in their own
    // channel's entry.
    AMap.LumaCb[v] = int16_t(std::lround((a[0][1] * c + yoffset + 0.5) * 64));  // with rounding
    AMap.LumaCr[v] = int16_t(std::lround(a[0][2] * c * 64));
    AMap.CbCb[v] = int16_t(std::lround((a[1][1] * c + 128.5) * 64));
    AMap.CbCr[v] = int16_t(std::lround(a[1][2] * c * 64));
    AMap.CrCb[v] = int16_t(std::lround(a[2][1] * c * 64));
    AMap.CrCr[v] = int16_t(std::lround((a[2][2] * c + 128.5) * 64));
  }
}

void CopyToOverlay(const TOverlayColourMap& AMap, const uint8_t* const ASrc[3],
                   const int ASrcLinesize[3], uint8_t* const ADst[3], const int ADstLinesize[3],
                   int AWidth, int AHeight, std::vector<int16_t>& AScratch) {
  const int cw = AWidth / 2, ch = AHeight / 2;
  if (AMap.Identity) {
    for (int p = 0; p < 3; p++) {
      const int w = p ? cw : AWidth, h = p ? ch : AHeight;
      for (int y = 0; y < h; y++)
        std::memcpy(ADst[p] + std::ptrdiff_t(y) * ADstLinesize[p], ASrc[p] + std::ptrdiff_t(y) * ASrcLinesize[p],
                    size_t(w));
    }
    return;
  }
  // Holds one luma share per chroma column of the current row; each SSE2 step reads eight of them,
  // starting at x/2.
  AScratch.resize(size_t(cw) + 8);
  int16_t* luma_chroma = AScratch.data();
#if defined(__SSE2__)
  const __m128i scale = _mm_set1_epi16(int16_t(AMap.LumaScale));
  const __m128i zero = _mm_setzero_si128();
#endif
  // Each chroma row serves luma rows 2r and 2r+1, so its shares are computed once for both.
  for (int r = 0; r < ch; r++) {
    const uint8_t* su = ASrc[1] + std::ptrdiff_t(r) * ASrcLinesize[1];
    const uint8_t* sv = ASrc[2] + std::ptrdiff_t(r) * ASrcLinesize[2];
    uint8_t* du = ADst[1] + std::ptrdiff_t(r) * ADstLinesize[1];
    uint8_t* dv = ADst[2] + std::ptrdiff_t(r) * ADstLinesize[2];
    for (int x = 0; x < cw; x++) {
      const int cb = su[x], cr = sv[x];
      luma_chroma[x] = int16_t(AMap.LumaCb[cb] + AMap.LumaCr[cr]);
      du[x] = Clip6(AMap.CbCb[cb] + AMap.CbCr[cr]);
      dv[x] = Clip6(AMap.CrCb[cb] + AMap.CrCr[cr]);
    }
    for (int k = 0; k < 2; k++) {
      const uint8_t* sy = ASrc[0] + std::ptrdiff_t(2 * r + k) * ASrcLinesize[0];
      uint8_t* dy = ADst[0] + std::ptrdiff_t(2 * r + k) * ADstLinesize[0];
      int x = 0;
#if defined(__SSE2__)
      // 16 pixels a step: (Y << 8) * scale >> 16 is Y * scale in 6 fractional bits.
      for (; x + 16 <= AWidth; x += 16) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sy + x));
        const __m128i lc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma_chroma + x / 2));
        // Unpacking with zero as the low byte gives Y << 8, and the unsigned high multiply returns
        // (Y << 8) * scale >> 16, the same as the scalar (Y * scale) >> 8.
        __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, y), scale);
        __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, y), scale);
        // Each chroma share is duplicated for the two pixels it covers and added with saturation;
        // after the shift, the pack clamps to 0..255 as Clip6 does.
        lo = _mm_srai_epi16(_mm_adds_epi16(lo, _mm_unpacklo_epi16(lc, lc)), 6);
        hi = _mm_srai_epi16(_mm_adds_epi16(hi, _mm_unpackhi_epi16(lc, lc)), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dy + x), _mm_packus_epi16(lo, hi));
      }
#endif
      // Handles the remaining pixels, or the whole row without SSE2; Y * LumaScale >> 8 has 6
      // fractional bits, like the table shares.
      for (; x < AWidth; x++) dy[x] = Clip6(((sy[x] * AMap.LumaScale) >> 8) + luma_chroma[x / 2]);
    }
  }
}

}  // namespace quenlow
