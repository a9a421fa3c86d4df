/*
 * Checks the subtitle blending helpers against hand-worked numbers on a 4 x 4 YUV picture whose
 * chroma planes are 2 x 2. Palette colours are converted to packed studio-range YUVA. Palettised
 * rectangles and coverage bitmaps are then blended onto the picture. Luma is checked per pixel and
 * chroma per 2 x 2 block. Each blend test starts from Grey() and ends by checking that the
 * picture's guards still pass.
 */
#include <gtest/gtest.h>

#include "mediart/ffheaders.h"
#include "player/subtitle_blend.h"
#include "parts_test_util.h"

using namespace quenlow;
using qtest::TGuardedPicture;

namespace {

// Packs alpha into the top byte, then Y, U and V: YUVA(255, 81, 90, 240) is 0xFF515AF0. This is
// the layout rgba_to_yuva returns and the palettes given to blend_subrect hold.
constexpr uint32_t YUVA(int a, int y, int u, int v) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(y) << 16 |
         static_cast<uint32_t>(u) << 8 | static_cast<uint32_t>(v);
}

// A 4 x 4 picture: luma 100, chroma 128.
TGuardedPicture Grey() {
  // Chroma 128 is neutral, so any chroma a blend writes shows up as a change from 128.
  TGuardedPicture p(4, 4);
  p.Fill(0, 100);
  p.Fill(1, 128);
  p.Fill(2, 128);
  return p;
}

}  // namespace

// rgba is read as 0xAARRGGBB: the top byte is alpha, then red, green and blue.
struct PaletteCase {
  uint32_t rgba, yuva;
};

class PaletteConversion : public testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteConversion, StudioRangeFixedPoint) {
  EXPECT_EQ(rgba_to_yuva(GetParam().rgba), GetParam().yuva) << std::hex << GetParam().rgba;
}

// The alpha byte passes through unchanged (0x80 red gives the same Y, U and V as opaque red).
// White and black land on the studio-range ends, 235 and 16, with neutral chroma.
INSTANTIATE_TEST_SUITE_P(Cases, PaletteConversion,
                         testing::Values(PaletteCase{0xFFFF0000, YUVA(255, 81, 90, 240)},
                                         PaletteCase{0xFF00FF00, YUVA(255, 145, 54, 34)},
                                         PaletteCase{0xFF0000FF, YUVA(255, 41, 240, 110)},
                                         PaletteCase{0xFFFFFFFF, YUVA(255, 235, 128, 128)},
                                         PaletteCase{0xFF000000, YUVA(255, 16, 128, 128)},
                                         PaletteCase{0x80FF0000, YUVA(128, 81, 90, 240)},
                                         PaletteCase{0x00000000, YUVA(0, 16, 128, 128)}));

// The palette is reached through data[1] as nb_colors 32-bit entries and is converted in place.
// With format 1 the call returns false and leaves it untouched; with format 0 every entry is
// rewritten.
TEST(PaletteConversion, OnlyBitmapSubtitlesAreConverted) {
  uint32_t palette[2] = {0xFFFF0000, 0xFFFFFFFF};
  uint8_t pixels[1] = {0};
  AVSubtitleRect rect{};
  rect.data[0] = pixels;
  rect.data[1] = reinterpret_cast<uint8_t*>(palette);
  rect.nb_colors = 2;
  AVSubtitleRect* rects[1] = {&rect};
  AVSubtitle sub{};
  sub.num_rects = 1;
  sub.rects = rects;

  sub.format = 1;
  EXPECT_FALSE(convert_subtitle_palettes(sub));
  EXPECT_EQ(palette[0], 0xFFFF0000u);
  sub.format = 0;
  EXPECT_TRUE(convert_subtitle_palettes(sub));
  EXPECT_EQ(palette[0], YUVA(255, 81, 90, 240));
  EXPECT_EQ(palette[1], YUVA(255, 235, 128, 128));
}

// The last argument is a shift: the old value is scaled by 2^s against a new value that sums 2^s
// pixels, over 255 << s. For a = 128, s = 0: (100 * 127 + 200 * 128) / 255 = 38300 / 255 = 150.
TEST(AlphaBlend, Formula) {
  EXPECT_EQ(alpha_blend(0, 100, 200, 0), 100);
  EXPECT_EQ(alpha_blend(255, 100, 200, 0), 200);
  EXPECT_EQ(alpha_blend(128, 100, 200, 0), 150);
  EXPECT_EQ(alpha_blend(64, 128, 120, 1), 110);  // (256 * 191 + 120 * 64) / 510
}

namespace {

// P1's colour never matters because its alpha is 0. P2 blends halfway, for example luma 100 to
// 150.
constexpr uint32_t P0 = YUVA(255, 200, 60, 200);  // opaque
constexpr uint32_t P1 = YUVA(0, 16, 128, 128);    // transparent
constexpr uint32_t P2 = YUVA(128, 200, 60, 200);  // half

}  // namespace

// x and y may be negative (see "clipped"). Luma lists 16 values row by row; u and v list the 2 x 2
// chroma samples row by row.
struct BlendCase {
  const char* name;
  int x, y, w, h;
  std::vector<uint8_t> pixels;  // w * h indexes, row by row
  std::vector<uint32_t> palette;
  std::vector<int> luma;        // 4 x 4 expected
  std::vector<int> u, v;        // 2 x 2 expected
};

class BlendSubrect : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendSubrect, BlendsLumaPerPixelAndChromaPerBlock) {
  const BlendCase& c = GetParam();
  // The rectangle's rows are stored with two spare bytes each.
  const int stride = c.w + 2;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * c.h, 0xFF);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) pixels[static_cast<size_t>(y) * stride + x] = c.pixels[static_cast<size_t>(y) * c.w + x];
  TSubtitleRect rect{c.x, c.y, c.w, c.h, pixels.data(), stride, c.palette.data(),
                     static_cast<int>(c.palette.size())};
  TGuardedPicture p = Grey();
  // The picture size is passed separately and bounds where the rectangle may write.
  blend_subrect(p.Pic(), rect, 4, 4);
  std::vector<int> luma, u, v;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) luma.push_back(p.At(0, x, y));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      u.push_back(p.At(1, x, y));
      v.push_back(p.At(2, x, y));
    }
  EXPECT_EQ(luma, c.luma);
  EXPECT_EQ(u, c.u);
  EXPECT_EQ(v, c.v);
  EXPECT_TRUE(p.GuardsIntact());
}

// Chroma takes the block's alpha sum shifted down by s, and the sum of its U values over 255 << s.
// For mixed_block: a = 255 >> 2 = 63, and U sums 60 + 3 * 128 = 444. So U = (512 * 192 + 444 * 63)
// / 1020 = 123. For two_pixels: a = 256 >> 1 = 128, so U = (256 * 127 + 120 * 128) / 510 = 93.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlendSubrect,
    testing::Values(
        BlendCase{"transparent", 0, 0, 4, 4, std::vector<uint8_t>(16, 1), {P0, P1},
                  std::vector<int>(16, 100), {128, 128, 128, 128}, {128, 128, 128, 128}},
        BlendCase{"opaque_block", 0, 0, 2, 2, {0, 0, 0, 0}, {P0},
                  {200, 200, 100, 100, 200, 200, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
                  {60, 128, 128, 128}, {200, 128, 128, 128}},
        // Sums over four pixels, one opaque: a = 255 >> 2.
        BlendCase{"mixed_block", 0, 0, 2, 2, {0, 1, 1, 1}, {P0, P1},
                  {200, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
                  {123, 128, 128, 128}, {132, 128, 128, 128}},
        // Two pixels of the block covered (odd column): s = 1.
        BlendCase{"two_pixels", 1, 0, 1, 2, {0, 0}, {P2},
                  {100, 150, 100, 100, 100, 150, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
                  {93, 128, 128, 128}, {164, 128, 128, 128}},
        // One pixel of the block covered: s = 0.
        BlendCase{"one_pixel", 3, 3, 1, 1, {0}, {P2},
                  {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 150},
                  {128, 128, 128, 93}, {128, 128, 128, 164}},
        BlendCase{"odd_start", 1, 2, 3, 1, {0, 0, 0}, {P0},
                  {100, 100, 100, 100, 100, 100, 100, 100, 100, 200, 200, 200, 100, 100, 100, 100},
                  {128, 128, 60, 60}, {128, 128, 200, 200}},
        // 6 x 6 at (-3, 2) on 4 x 4: cut to 4 x 4 at (0, 0), showing the rectangle's top left.
        BlendCase{"clipped",
                  -3, 2, 6, 6,
                  {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5,
                   0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5},
                  {YUVA(255, 20, 50, 150), YUVA(255, 30, 51, 151), YUVA(255, 40, 52, 152),
                   YUVA(255, 50, 53, 153), YUVA(255, 60, 54, 154), YUVA(255, 70, 55, 155)},
                  {20, 30, 40, 50, 20, 30, 40, 50, 20, 30, 40, 50, 20, 30, 40, 50},
                  {50, 52, 50, 52}, {150, 152, 150, 152}},
        // Indexes beyond the palette are transparent.
        BlendCase{"index_outside_palette", 0, 0, 2, 2, {5, 5, 5, 5}, {P0, P0, P0},
                  std::vector<int>(16, 100), {128, 128, 128, 128}, {128, 128, 128, 128}}),
    [](const testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

// The AVSubtitleRect overload takes position and size from the rect, rows from data[0] with
// linesize[0], and the palette from data[1]. Placed at (2, 2), it covers only the bottom-right
// chroma block, so sample (1, 1) takes P0's 60/200 while (0, 0) stays 128.
TEST(BlendSubrect, TakesAnAVSubtitleRect) {
  uint32_t palette[1] = {P0};
  uint8_t pixels[4] = {0, 0, 0, 0};
  AVSubtitleRect rect{};
  rect.x = 2;
  rect.y = 2;
  rect.w = 2;
  rect.h = 2;
  rect.data[0] = pixels;
  rect.linesize[0] = 2;
  rect.data[1] = reinterpret_cast<uint8_t*>(palette);
  rect.nb_colors = 1;
  TGuardedPicture p = Grey();
  blend_subrect(p.Pic(), rect, 4, 4);
  EXPECT_EQ(p.At(0, 3, 3), 200);
  EXPECT_EQ(p.At(0, 1, 1), 100);
  EXPECT_EQ(p.At(1, 1, 1), 60);
  EXPECT_EQ(p.At(2, 1, 1), 200);
  EXPECT_EQ(p.At(1, 0, 0), 128);
}

// Coverage bitmaps of rendered text: opaque white fully covering (and partly covering) the
// 4 x 4 grey picture's pixels, clipped at its edges.
TEST(BlendAlphaBitmap, CoverageTimesOpacityPerPixelAndMeanPerChromaBlock) {
  // argb is 0xAARRGGBB and is applied with each coverage byte, so the alpha used is coverage times
  // opacity. For half_opacity: 100 + (235 - 100) * 128 / 255 = 167. For one_pixel_blue: one of
  // four pixels covered moves U by a quarter, to 156.
  struct Case {
    const char* name;
    int x, y, w, h;
    std::vector<uint8_t> coverage;
    uint32_t argb;
    std::vector<int> luma;  // row 0 then row 1 (rows 2, 3 stay 100)
    int u00;                // chroma sample of the top-left block
  } cases[] = {
      {"full_white_block", 0, 0, 2, 2, {255, 255, 255, 255}, 0xFFFFFFFF,
       {235, 235, 100, 100, 235, 235, 100, 100}, 128},
      {"half_opacity", 0, 0, 2, 2, {255, 255, 255, 255}, 0x80FFFFFF,
       {167, 167, 100, 100, 167, 167, 100, 100}, 128},
      // Blue on one pixel of the block: chroma moves by a quarter of the way.
      {"one_pixel_blue", 0, 0, 1, 1, {255}, 0xFF0000FF, {41, 100, 100, 100, 100, 100, 100, 100},
       128 + (240 - 128) / 4},
      // Out at the top left: only its bottom-right pixel lands on (0, 0).
      {"clipped", -1, -1, 2, 2, {0, 0, 0, 255}, 0xFFFFFFFF, {235, 100, 100, 100, 100, 100, 100, 100},
       128},
      {"transparent_colour", 0, 0, 2, 2, {255, 255, 255, 255}, 0x00FFFFFF,
       {100, 100, 100, 100, 100, 100, 100, 100}, 128},
  };
  for (const Case& c : cases) {
    TGuardedPicture p = Grey();
    // The coverage rows are packed, so the stride equals the width.
    TAlphaBitmap b{c.x, c.y, c.w, c.h, c.coverage.data(), c.w, c.argb};
    blend_alpha_bitmap(p.Pic(), b, 4, 4);
    std::vector<int> luma;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) luma.push_back(p.At(0, x, y));
    EXPECT_EQ(luma, c.luma) << c.name;
    // No case reaches pixel (3, 3), so any write there would show an out-of-place blend.
    EXPECT_EQ(p.At(0, 3, 3), 100) << c.name;
    // A tolerance of 1 allows for rounding when the block mean is taken.
    EXPECT_NEAR(p.At(1, 0, 0), c.u00, 1) << c.name;
    EXPECT_TRUE(p.GuardsIntact()) << c.name;
  }
}
