/*
 * Draws the synthetic test pictures and sound into frames whose buffers are already allocated.
 * DrawPicture and DrawTexture fill each plane of an 8-bit planar YUV frame row by row: the
 * catalog's frame-number bit rows at the top (luma only), a grey band below them, and moving
 * content beneath. FillSound writes one sine tone per channel in five sample encodings, packed or
 * planar, and SubtitleBitmap builds palette-index images. DrawColourCard converts the catalog's
 * RGB card to 4:2:0 YUV. Output depends only on the arguments and the frame number; the three
 * texture tiles are built once and shared by every DrawTexture call.
 */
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

// One colour as 8-bit Y, U and V; the per-plane lambdas in the draw functions pick the component
// that plane needs.
struct TYuv {
  uint8_t Y, U, V;
};

// 75% colour bars, BT.601 limited range.
constexpr TYuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                           {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
// The square is peak limited-range white with neutral chroma.
constexpr TYuv kSquare = {235, 128, 128};
// Side in luma samples. On subsampled chroma planes it covers proportionally fewer samples,
// through the shifted bounds in DrawPicture.
constexpr int kSquareSize = 32;

// Adds noise in [-AAmp, AAmp] to a luma row, from a generator seeded by picture and row.
void AddNoise(uint8_t* ARow, int AWidth, int AAmp, int APicture, int ARowNo) {
  // The seed mixes picture and row number, so every row of every picture gets its own sequence.
  // The +1 keeps row 0 from dropping out of the product.
  uint32_t x = (static_cast<uint32_t>(APicture) * 2654435761u) ^
               (static_cast<uint32_t>(ARowNo + 1) * 2246822519u) ^ 0x9E3779B9u;
  // A xorshift state of zero stays zero forever and would give a constant row, so it is moved to
  // 1.
  if (x == 0) x = 1;
  for (int i = 0; i < AWidth; ++i) {
    // One xorshift32 step (shifts 13, 17, 5) per sample.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The low 8 bits of the state are dropped before the modulo. Example AAmp = 3: the modulus is
    // 7, the remainder 0..6 minus 3 gives -3..3.
    const int d = static_cast<int>((x >> 8) % static_cast<uint32_t>(2 * AAmp + 1)) - AAmp;
    // The sum is formed in int, because the byte promotes, and clamped to limited-range luma.
    // Noise therefore never wraps past 255 or leaves [16, 235].
    ARow[i] = static_cast<uint8_t>(std::clamp(ARow[i] + d, 16, 235));
  }
}

// A tileable texture of kTexSize x kTexSize samples in [16, 235]: value noise, octaves from
// half the tile down to 4 samples, the fine ones weaker (as detail in filmed pictures is).
constexpr int kTexSize = 512;

// Sums seven octaves of value noise into doubles, with periods 256, 128, 64, 32, 16, 8, 4 and
// amplitudes 1, 0.72, 0.5184 and so on. It then divides by the summed amplitudes and maps the
// result to bytes. The same seed always gives the same tile.
std::vector<uint8_t> MakeTexture(uint32_t ASeed) {
  // One accumulator per sample of the 512 x 512 tile, all starting at zero.
  std::vector<double> acc(static_cast<size_t>(kTexSize) * kTexSize, 0.0);
  double amp = 1.0, total = 0.0;
  for (int period = kTexSize / 2; period >= 4; period /= 2, amp *= 0.72) {
    // Lattice cells per side: period 256 gives 2 cells, period 4 gives 128.
    const int cells = kTexSize / period;
    auto lattice = [&](int AX, int AY) {
      // Lattice coordinates are taken modulo cells, so the point at cx + 1 == cells is the same as
      // cx = 0. This is what makes the tile wrap without a seam. Example: period 256, x = 300
      // gives cx 1, and cx + 1 = 2 wraps to 0.
      uint32_t h = (static_cast<uint32_t>((AX % cells) * 73856093) ^
                    static_cast<uint32_t>((AY % cells) * 19349663) ^
                    static_cast<uint32_t>(period * 83492791)) + ASeed;
      // Shift-and-multiply rounds spread every input bit over the word, so neighbouring lattice
      // points get unrelated values.
      h ^= h >> 16;
      h *= 0x7feb352du;
      h ^= h >> 15;
      h *= 0x846ca68bu;
      h ^= h >> 16;
      // The low 16 bits are mapped to a lattice value in [-0.5, 0.5].
      return static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5;
    };
    for (int y = 0; y < kTexSize; ++y) {
      const int cy = y / period;
      double fy = static_cast<double>(y % period) / period;
      // Smoothstep 3f^2 - 2f^3 gives zero slope at lattice points, which hides the grid. Example:
      // f = 0.25 becomes 0.15625, and f = 0.5 stays 0.5.
      fy = fy * fy * (3 - 2 * fy);
      for (int x = 0; x < kTexSize; ++x) {
        const int cx = x / period;
        double fx = static_cast<double>(x % period) / period;
        fx = fx * fx * (3 - 2 * fx);
        // Bilinear blend of the four corner values of the cell, first across (top, bottom), then
        // down.
        const double top = lattice(cx, cy) * (1 - fx) + lattice(cx + 1, cy) * fx;
        const double bottom = lattice(cx, cy + 1) * (1 - fx) + lattice(cx + 1, cy + 1) * fx;
        acc[static_cast<size_t>(y) * kTexSize + x] += amp * (top * (1 - fy) + bottom * fy);
      }
    }
    // The summed amplitude is used to normalise the accumulator after all octaves.
    total += amp;
  }
  std::vector<uint8_t> tex(acc.size());
  // acc / total lies in about [-0.5, 0.5]; it is scaled by 300 around 126 and clamped to [16,
  // 235]. Example: 0.2 gives 186, and -0.5 gives -24, clamped to 16.
  for (size_t i = 0; i < acc.size(); ++i)
    tex[i] = static_cast<uint8_t>(std::clamp(126.0 + 300.0 * acc[i] / total, 16.0, 235.0));
  return tex;
}

// The texture of plane AP (0 luma, 1 and 2 chroma), made on first use.
const std::vector<uint8_t>& Texture(int AP) {
  // Three seeds give three unrelated tiles, one per plane. The language runs the function-local
  // static initialiser once, on the first call. AP must be 0, 1 or 2.
  static const std::vector<uint8_t> tex[3] = {MakeTexture(1), MakeTexture(2), MakeTexture(3)};
  return tex[AP];
}

}  // namespace

// Computes the square position from the frame number, then handles each plane in turn. Per plane
// it builds one scrolled bar row and fills each sample row by its luma y: bit row (luma only),
// band, or content copied from the bar row with the square and optional noise on top.
void DrawPicture(AVFrame* AFrame, int AFrameNo, int ANoise) {
  const AVPixFmtDescriptor* desc =
      ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format));
  // Only the first component's depth and the planar flag are checked; the writes below assume one
  // byte per sample in data[0..2].
  if (!desc || desc->nb_components < 3 || desc->comp[0].depth != 8 ||
      (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0)
    throw std::runtime_error("DrawPicture: not an 8-bit planar YUV format");
  const int w = AFrame->width, h = AFrame->height;
  const int n = AFrameNo;
  // The square: 3 px right and 2 px down per picture, wrapping inside the area below the band.
  const int top = fx::kBandHeight;
  // When the picture is no wider (or no taller below the band) than the square, the range becomes
  // 1. The modulo then gives 0 instead of dividing by zero or a negative number.
  const int sqRangeX = w > kSquareSize ? w - kSquareSize : 1;
  const int sqRangeY = h > top + kSquareSize ? h - top - kSquareSize : 1;
  // Example w = 320, n = 100: the range is 288, and 300 % 288 puts the square at x = 12.
  const int sqX = (3 * n) % sqRangeX;
  const int sqY = top + (2 * n) % sqRangeY;
  std::vector<uint8_t> bars;
  for (int p = 0; p < 3; ++p) {
    // Chroma shifts apply to planes 1 and 2 only; luma uses the full size.
    const int sx = p ? desc->log2_chroma_w : 0;
    const int sy = p ? desc->log2_chroma_h : 0;
    // Rounding up keeps the last column of odd sizes: w = 321 with sx = 1 gives 161 chroma
    // samples.
    const int pw = AV_CEIL_RSHIFT(w, sx), ph = AV_CEIL_RSHIFT(h, sy);
    auto component = [p](const TYuv& c) { return p == 0 ? c.Y : p == 1 ? c.U : c.V; };
    // One row of the colour bars, shifted 2 px left per picture: every content row starts
    // as a copy of it.
    bars.resize(static_cast<size_t>(pw));
    for (int cx = 0; cx < pw; ++cx) {
      // cx << sx is the luma x of this sample; adding 2n and wrapping by w scrolls the bars left.
      // The 64-bit sum keeps 2n from overflowing for large frame numbers. Example w = 320, n = 10:
      // luma x 150 reads position 170.
      const int64_t pos = (static_cast<int64_t>(cx << sx) + 2 * static_cast<int64_t>(n)) % w;
      // pos < w, so pos * 8 / w picks one of eight equal bars, 0 to 7; position 170 of 320 gives
      // bar 4.
      bars[static_cast<size_t>(cx)] = component(kBars[pos * 8 / w]);
    }
    // The samples whose luma position x lies in the square: [cx0, cx1).
    const int cx0 = AV_CEIL_RSHIFT(sqX, sx);
    // The end is clamped to the plane width, because the square may reach past the right edge near
    // the end of its range.
    const int cx1 = std::min(pw, AV_CEIL_RSHIFT(sqX + kSquareSize, sx));
    for (int cy = 0; cy < ph; ++cy) {
      uint8_t* row = AFrame->data[p] + static_cast<ptrdiff_t>(cy) * AFrame->linesize[p];
      // Rows are tested in luma coordinates, so chroma rows take the same bands as the luma rows
      // they cover.
      const int y = cy << sy;
      // Only luma gets the bit pattern. Chroma rows go through the band and content tests below.
      if (y < fx::kBitHeight && p == 0) {
        for (int x = 0; x < pw; ++x) row[x] = fx::BitRowLuma(n, x);
      } else if (y < top) {
        // The band is the catalog grey on luma and neutral 128 on chroma.
        std::memset(row, p == 0 ? fx::kBandGrey : 128, static_cast<size_t>(pw));
      } else {
        std::memcpy(row, bars.data(), static_cast<size_t>(pw));
        // The vertical test uses luma y. cx1 > cx0 skips a square that starts past the plane's
        // last sample.
        if (y >= sqY && y < sqY + kSquareSize && cx1 > cx0)
          std::memset(row + cx0, component(kSquare), static_cast<size_t>(cx1 - cx0));
        // Noise touches luma content rows only. The luma y seeds it, so each row of each picture
        // differs.
        if (p == 0 && ANoise > 0) AddNoise(row, pw, ANoise, n, y);
      }
    }
  }
}

// Uses the same frame checks and top rows as DrawPicture. Below the band, each plane samples its
// own texture tile at a sub-sample pan offset, blended bilinearly in eighths; chroma is halved in
// strength. The rows of a moving block are then overwritten with an inverted texture piece that
// travels with the block.
void DrawTexture(AVFrame* AFrame, int AFrameNo, int ANoise) {
  const AVPixFmtDescriptor* desc =
      ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format));
  if (!desc || desc->nb_components < 3 || desc->comp[0].depth != 8 ||
      (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0)
    throw std::runtime_error("DrawTexture: not an 8-bit planar YUV format");
  const int w = AFrame->width, h = AFrame->height;
  const int n = AFrameNo;
  const int top = fx::kBandHeight;
  // The block: a quarter of the picture each way, 4 px right and 1 px down per picture.
  const int bw = std::max(w / 4, 2) & ~1, bh = std::max((h - top) / 4, 2) & ~1;
  // % binds before &, so the position wraps first and is then made even. Example n = 10, w = 320:
  // 40 % 240 = 40.
  const int bx = (4 * n) % std::max(w - bw, 1) & ~1;
  const int by = top + ((n) % std::max(h - top - bh, 1) & ~1);
  // kTexSize is a power of two, so & kMask is the same as a modulo by 512 for non-negative values.
  constexpr int kMask = kTexSize - 1;
  for (int p = 0; p < 3; ++p) {
    const std::vector<uint8_t>& tex = Texture(p);
    const int sx = p ? desc->log2_chroma_w : 0;
    const int sy = p ? desc->log2_chroma_h : 0;
    const int pw = AV_CEIL_RSHIFT(w, sx), ph = AV_CEIL_RSHIFT(h, sy);
    // The pan in eighths of a sample of this plane: 18/8 luma samples across, 8/8 down.
    const int64_t ox = (18 * static_cast<int64_t>(n)) >> sx;
    const int64_t oy = (8 * static_cast<int64_t>(n)) >> sy;
    // The fractional eighths are the blend weights, 0 to 7.
    const int ax = static_cast<int>(ox & 7), ay = static_cast<int>(oy & 7);
    // Block bounds are in this plane's samples; they are exact on chroma because bx, bw, by and bh
    // are even.
    const int pbx0 = bx >> sx, pbx1 = (bx + bw) >> sx;
    const int pby0 = by >> sy, pby1 = (by + bh) >> sy;
    for (int cy = 0; cy < ph; ++cy) {
      uint8_t* row = AFrame->data[p] + static_cast<ptrdiff_t>(cy) * AFrame->linesize[p];
      const int y = cy << sy;
      if (y < fx::kBitHeight && p == 0) {
        for (int x = 0; x < pw; ++x) row[x] = fx::BitRowLuma(n, x);
        continue;
      }
      if (y < top) {
        std::memset(row, p == 0 ? fx::kBandGrey : 128, static_cast<size_t>(pw));
        continue;
      }
      // The tile row wraps, so the pan can run for any number of pictures.
      const int ty = static_cast<int>((cy + (oy >> 3)) & kMask);
      const uint8_t* r0 = tex.data() + static_cast<size_t>(ty) * kTexSize;
      const uint8_t* r1 = tex.data() + static_cast<size_t>((ty + 1) & kMask) * kTexSize;
      const int tx0 = static_cast<int>((ox >> 3) & kMask);
      for (int x = 0; x < pw; ++x) {
        const int tx = (x + tx0) & kMask, tx1 = (tx + 1) & kMask;
        // The horizontal weights sum to 8 and the vertical weights to 8, so the result carries a
        // factor of 64; the +32 rounds. Example r0 = 100 and 140, ax = 2, ay = 0: a = 880, and
        // (7040 + 32) >> 6 = 110.
        const int a = r0[tx] * (8 - ax) + r0[tx1] * ax;
        const int b = r1[tx] * (8 - ax) + r1[tx1] * ax;
        row[x] = static_cast<uint8_t>((a * (8 - ay) + b * ay + 32) >> 6);
      }
      // Maps [16, 235] to [72, 181], halving the distance from about 128.
      if (p > 0)  // colours of half the strength
        for (int x = 0; x < pw; ++x) row[x] = static_cast<uint8_t>(64 + (row[x] >> 1));
      // Block rows are tested in plane rows; the block is drawn after the pan, so it covers it.
      if (cy >= pby0 && cy < pby1) {
        // The block carries its own piece of the texture (another part of the tile).
        const uint8_t* br = tex.data() + static_cast<size_t>((cy - pby0 + 197) & kMask) * kTexSize;
        // The block's texture is indexed from the block origin, so it moves with the block and not
        // with the pan. 251 - t inverts [16, 235] onto itself (16 becomes 235), and columns past
        // the plane edge are skipped.
        for (int x = pbx0; x < std::min(pbx1, pw); ++x)
          row[x] = static_cast<uint8_t>(251 - br[(x - pbx0 + 311) & kMask]);
      }
      // Noise is added last, over both pan and block, seeded by luma y as in DrawPicture.
      if (p == 0 && ANoise > 0) AddNoise(row, pw, ANoise, n, y);
    }
  }
}

// Each sample index s = AFirstSample + i is computed from scratch, so consecutive frames join
// without phase drift. The tone count must equal the channel count. The layout comes from the
// format: planar writes plane c, and packed interleaves channels in plane 0.
void FillSound(AVFrame* AFrame, const std::vector<TTone>& ATones, int ASampleRate,
               int64_t AFirstSample) {
  const auto fmt = static_cast<AVSampleFormat>(AFrame->format);
  const int channels = AFrame->ch_layout.nb_channels;
  if (static_cast<int>(ATones.size()) != channels)
    throw std::runtime_error("FillSound: one tone per channel expected");
  const bool planar = ff::av_sample_fmt_is_planar(fmt) != 0;
  // The packed equivalent chooses the sample encoding, so a planar format and its packed twin
  // share one case.
  const AVSampleFormat packed = ff::av_get_packed_sample_fmt(fmt);
  const int bps = ff::av_get_bytes_per_sample(fmt);
  for (int i = 0; i < AFrame->nb_samples; ++i) {
    const int64_t s = AFirstSample + i;
    for (int c = 0; c < channels; ++c) {
      // The phase from the exact integer product keeps long clips precise.
      const double cycles = std::fmod(ATones[c].Hz * static_cast<double>(s), ASampleRate);
      const double v =
          ATones[c].Peak * std::sin(2.0 * std::numbers::pi * cycles / ASampleRate);
      // Example for packed stereo s16, i = 3, c = 1: the byte offset is (3 * 2 + 1) * 2 = 14.
      uint8_t* dst = planar ? AFrame->extended_data[c] + static_cast<ptrdiff_t>(i) * bps
                            : AFrame->extended_data[0] +
                                  (static_cast<ptrdiff_t>(i) * channels + c) * bps;
      switch (packed) {
        // u8 is offset binary: silence is 128, and peak 1.0 is 255.
        case AV_SAMPLE_FMT_U8:
          *dst = static_cast<uint8_t>(128 + std::lround(v * 127.0));
          break;
        case AV_SAMPLE_FMT_S16: {
          // memcpy writes in native byte order without needing dst to be aligned for the type.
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
        // An unsupported format throws at the first sample written.
        default:
          throw std::runtime_error("FillSound: unsupported sample format");
      }
    }
  }
}

// Every pixel starts at index 1 and is set to 2 on the 2 px border and on the bars. Bar k spans x
// from 16 + 16k to 23 + 16k and y from 6 to AHeight - 7. Example ABars = 2: x 16..23 and 32..39.
std::vector<uint8_t> SubtitleBitmap(int AWidth, int AHeight, int ABars) {
  std::vector<uint8_t> px(static_cast<size_t>(AWidth) * AHeight, 1);
  for (int y = 0; y < AHeight; ++y)
    for (int x = 0; x < AWidth; ++x) {
      const bool border = x < 2 || y < 2 || x >= AWidth - 2 || y >= AHeight - 2;
      const int bx = x - 16;
      // bx >= 0 is tested first because C++ division truncates toward zero. x = 10 would otherwise
      // give bx / 16 = 0 and bx % 16 = -6, and count as a bar.
      const bool bar = bx >= 0 && bx / 16 < ABars && bx % 16 < 8 && y >= 6 && y < AHeight - 6;
      if (border || bar) px[static_cast<size_t>(y) * AWidth + x] = 2;
    }
  return px;
}

// Walks 2x2 blocks and colours each block from the card RGB of its top-left pixel: four luma
// samples and one sample per chroma plane. The writes cover rows y and y + 1 and columns x and x +
// 1, so width and height are expected to be even.
void DrawColourCard(AVFrame* AFrame, bool AFull, bool ABt709) {
  // kg is whatever remains: 0.587 for BT.601 and 0.7152 for BT.709.
  const double kr = ABt709 ? 0.2126 : 0.299, kb = ABt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  const int w = AFrame->width, h = AFrame->height;
  // Rounds to the nearest integer and clamps to [0, 255] before narrowing.
  auto level = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      int rgb[3];
      quenlow::fixtures::ColourCardRGB(x, y, w, h, rgb);
      const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
      // cb and cr lie in [-0.5, 0.5]. Example, pure blue with BT.601: l = 0.114 and cb = 0.886 /
      // 1.772 = 0.5.
      const double l = kr * r + kg * g + kb * b, cb = (b - l) / (2 * (1 - kb)), cr = (r - l) / (2 * (1 - kr));
      // Limited range maps black to 16 and white to 235; full range uses 0 to 255.
      const uint8_t Y = level(AFull ? 255 * l : 16 + 219 * l);
      for (int k = 0; k < 4; k++) AFrame->data[0][(y + k / 2) * AFrame->linesize[0] + x + k % 2] = Y;
      // cb = 0.5 gives 240 in limited range; in full range it gives 255.5, which rounds to 256 and
      // is clamped to 255.
      AFrame->data[1][y / 2 * AFrame->linesize[1] + x / 2] = level(128 + (AFull ? 255 : 224) * cb);
      AFrame->data[2][y / 2 * AFrame->linesize[2] + x / 2] = level(128 + (AFull ? 255 : 224) * cr);
    }
}

}  // namespace quenlow::mkfixtures
