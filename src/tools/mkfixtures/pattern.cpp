#include "pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "../../../tests/common/fixture_catalog.h"
#include "mediart/ff_stubs.h"

namespace quenlow::mkfixtures {

namespace fx = quenlow::fixtures;

namespace {

struct TYuv {
  uint8_t Y, U, V;
};

// 75% colour bars, BT.601 limited range.
constexpr TYuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                           {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr TYuv kSquare = {235, 128, 128};
constexpr int kSquareSize = 32;

// Adds noise in [-AAmp, AAmp] to a luma row, from a generator seeded by picture and row.
void AddNoise(uint8_t* ARow, int AWidth, int AAmp, int APicture, int ARowNo) {
  uint32_t x = (static_cast<uint32_t>(APicture) * 2654435761u) ^
               (static_cast<uint32_t>(ARowNo + 1) * 2246822519u) ^ 0x9E3779B9u;
  if (x == 0) x = 1;
  for (int i = 0; i < AWidth; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const int d = static_cast<int>((x >> 8) % static_cast<uint32_t>(2 * AAmp + 1)) - AAmp;
    ARow[i] = static_cast<uint8_t>(std::clamp(ARow[i] + d, 16, 235));
  }
}

}  // namespace

void DrawPicture(AVFrame* AFrame, int AFrameNo, int ANoise) {
  const AVPixFmtDescriptor* desc =
      ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format));
  if (!desc || desc->nb_components < 3 || desc->comp[0].depth != 8 ||
      (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0)
    throw std::runtime_error("DrawPicture: not an 8-bit planar YUV format");
  const int w = AFrame->width, h = AFrame->height;
  const int n = AFrameNo;
  // The square: 3 px right and 2 px down per picture, wrapping inside the area below the band.
  const int top = fx::kBandHeight;
  const int sqRangeX = w > kSquareSize ? w - kSquareSize : 1;
  const int sqRangeY = h > top + kSquareSize ? h - top - kSquareSize : 1;
  const int sqX = (3 * n) % sqRangeX;
  const int sqY = top + (2 * n) % sqRangeY;
  std::vector<uint8_t> bars;
  for (int p = 0; p < 3; ++p) {
    const int sx = p ? desc->log2_chroma_w : 0;
    const int sy = p ? desc->log2_chroma_h : 0;
    const int pw = AV_CEIL_RSHIFT(w, sx), ph = AV_CEIL_RSHIFT(h, sy);
    auto component = [p](const TYuv& c) { return p == 0 ? c.Y : p == 1 ? c.U : c.V; };
    // One row of the colour bars, shifted 2 px left per picture: every content row starts
    // as a copy of it.
    bars.resize(static_cast<size_t>(pw));
    for (int cx = 0; cx < pw; ++cx) {
      const int64_t pos = (static_cast<int64_t>(cx << sx) + 2 * static_cast<int64_t>(n)) % w;
      bars[static_cast<size_t>(cx)] = component(kBars[pos * 8 / w]);
    }
    // The samples whose luma position x lies in the square: [cx0, cx1).
    const int cx0 = AV_CEIL_RSHIFT(sqX, sx);
    const int cx1 = std::min(pw, AV_CEIL_RSHIFT(sqX + kSquareSize, sx));
    for (int cy = 0; cy < ph; ++cy) {
      uint8_t* row = AFrame->data[p] + static_cast<ptrdiff_t>(cy) * AFrame->linesize[p];
      const int y = cy << sy;
      if (y < fx::kBitHeight && p == 0) {
        for (int x = 0; x < pw; ++x) row[x] = fx::BitRowLuma(n, x);
      } else if (y < top) {
        std::memset(row, p == 0 ? fx::kBandGrey : 128, static_cast<size_t>(pw));
      } else {
        std::memcpy(row, bars.data(), static_cast<size_t>(pw));
        if (y >= sqY && y < sqY + kSquareSize && cx1 > cx0)
          std::memset(row + cx0, component(kSquare), static_cast<size_t>(cx1 - cx0));
        if (p == 0 && ANoise > 0) AddNoise(row, pw, ANoise, n, y);
      }
    }
  }
}

void FillSound(AVFrame* AFrame, const std::vector<TTone>& ATones, int ASampleRate,
               int64_t AFirstSample) {
  const auto fmt = static_cast<AVSampleFormat>(AFrame->format);
  const int channels = AFrame->ch_layout.nb_channels;
  if (static_cast<int>(ATones.size()) != channels)
    throw std::runtime_error("FillSound: one tone per channel expected");
  const bool planar = ff::av_sample_fmt_is_planar(fmt) != 0;
  const AVSampleFormat packed = ff::av_get_packed_sample_fmt(fmt);
  const int bps = ff::av_get_bytes_per_sample(fmt);
  for (int i = 0; i < AFrame->nb_samples; ++i) {
    const int64_t s = AFirstSample + i;
    for (int c = 0; c < channels; ++c) {
      // The phase from the exact integer product keeps long clips precise.
      const double cycles = std::fmod(ATones[c].Hz * static_cast<double>(s), ASampleRate);
      const double v =
          ATones[c].Peak * std::sin(2.0 * std::numbers::pi * cycles / ASampleRate);
      uint8_t* dst = planar ? AFrame->extended_data[c] + static_cast<ptrdiff_t>(i) * bps
                            : AFrame->extended_data[0] +
                                  (static_cast<ptrdiff_t>(i) * channels + c) * bps;
      switch (packed) {
        case AV_SAMPLE_FMT_U8:
          *dst = static_cast<uint8_t>(128 + std::lround(v * 127.0));
          break;
        case AV_SAMPLE_FMT_S16: {
          const auto x = static_cast<int16_t>(std::lround(v * 32767.0));
          std::memcpy(dst, &x, sizeof x);
          break;
        }
        case AV_SAMPLE_FMT_S32: {
          const auto x = static_cast<int32_t>(std::llround(v * 2147483647.0));
          std::memcpy(dst, &x, sizeof x);
          break;
        }
        case AV_SAMPLE_FMT_FLT: {
          const auto x = static_cast<float>(v);
          std::memcpy(dst, &x, sizeof x);
          break;
        }
        case AV_SAMPLE_FMT_DBL:
          std::memcpy(dst, &v, sizeof v);
          break;
        default:
          throw std::runtime_error("FillSound: unsupported sample format");
      }
    }
  }
}

std::vector<uint8_t> SubtitleBitmap(int AWidth, int AHeight, int ABars) {
  std::vector<uint8_t> px(static_cast<size_t>(AWidth) * AHeight, 1);
  for (int y = 0; y < AHeight; ++y)
    for (int x = 0; x < AWidth; ++x) {
      const bool border = x < 2 || y < 2 || x >= AWidth - 2 || y >= AHeight - 2;
      const int bx = x - 16;
      const bool bar = bx >= 0 && bx / 16 < ABars && bx % 16 < 8 && y >= 6 && y < AHeight - 6;
      if (border || bar) px[static_cast<size_t>(y) * AWidth + x] = 2;
    }
  return px;
}

}  // namespace quenlow::mkfixtures
