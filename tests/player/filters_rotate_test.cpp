/*
 * Tests the rotate filter through init, config_props, filter_frame and sample_aspect_ratio. init
 * parses the angle. config_props derives the output canvas from the input size and chroma
 * subsampling. filter_frame then turns every plane onto that canvas. The frame tests configure
 * before filtering because the output pictures are sized from the configured format. Pictures are
 * TGuardedPicture, so a write past a plane's edge shows in its guard bytes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "player/filters_rotate.h"
#include "parts_test_util.h"

using namespace quenlow;
using qtest::TGuardedPicture;

namespace {

// Configures r for a w x h input with the given subsampling and returns the output format. A
// nonzero result from config_props fails the test.
TPictureFormat Configure(TVfRotate& r, int w, int h, int hsub = 1, int vsub = 1) {
  TPictureFormat out;
  EXPECT_EQ(r.config_props({w, h, hsub, vsub}, out), 0);
  return out;
}

// Builds a filter from an argument string. A nonzero init fails the test, but the filter is still
// returned.
TVfRotate Rotation(const std::string& args) {
  TVfRotate r;
  EXPECT_EQ(r.init(args), 0);
  return r;
}

}  // namespace

// The expected canvas is |w cos a| + |h sin a| by |w sin a| + |h cos a| with the fraction dropped.
// For example, 640x480 at 30 degrees gives 554.3 + 240 = 794.3, so 794 wide, and 320 + 415.7 =
// 735.7, so 735 high.
struct SizeCase {
  int w, h, angle, out_w, out_h;
};

class RotateSize : public testing::TestWithParam<SizeCase> {};

TEST_P(RotateSize, CanvasHoldsTheTurnedPicture) {
  const SizeCase& c = GetParam();
  TVfRotate r = Rotation(std::to_string(c.angle));
  const TPictureFormat out = Configure(r, c.w, c.h);
  EXPECT_EQ(out.w, c.out_w);
  EXPECT_EQ(out.h, c.out_h);
  EXPECT_EQ(r.out_width(), c.out_w);
  EXPECT_EQ(r.out_height(), c.out_h);
}

INSTANTIATE_TEST_SUITE_P(Cases, RotateSize,
                         testing::Values(SizeCase{640, 480, 90, 480, 640},
                                         SizeCase{640, 480, 45, 791, 791},
                                         SizeCase{640, 480, 30, 794, 735},
                                         SizeCase{640, 480, 0, 640, 480},
                                         SizeCase{640, 480, 180, 640, 480},
                                         SizeCase{640, 480, -90, 480, 640},
                                         SizeCase{8, 8, 45, 11, 11}));

// An empty argument gives 45 degrees, and blanks around the number are accepted. Any non-integer
// fails init with -1 and leaves exactly one error line on the log sink.
TEST(RotateArgs, AngleDefaultsTo45AndRejectsNonIntegers) {
  EXPECT_EQ(Rotation("").angle(), 45);
  EXPECT_EQ(Rotation(" -30 ").angle(), -30);
  EXPECT_EQ(Rotation("90").angle(), 90);
  qtest::TLogRecorder log;
  TVfRotate r(log.Sink());
  EXPECT_EQ(r.init("quarter"), -1);
  EXPECT_EQ(log.Lines, (std::vector<std::pair<int, std::string>>{
                           {FILTER_LOG_ERROR,
                            "failed to parsing parameters: 'quarter' is not a valid integer value\n"}}));
}

TEST(RotateAspect, SampleAspectRatioIsInvertedUnlessZero) {
  TVfRotate r;
  EXPECT_EQ(r.sample_aspect_ratio({0, 1}), (TFilterRatio{0, 1}));
  EXPECT_EQ(r.sample_aspect_ratio({4, 3}), (TFilterRatio{3, 4}));
}

// source maps an output position to the input position expected there. When that position lies
// outside the input, background is expected instead.
struct TurnCase {
  int angle;
  // Input position (x, y) expected at output row i, column j of a w x h input.
  std::function<std::pair<int, int>(int i, int j, int w, int h)> source;
};

class RotateRightAngles : public testing::TestWithParam<TurnCase> {};

// The turn is about the picture's corner: at 90, 180 and 270 degrees the first output column or
// row falls just outside the input and shows background.
TEST_P(RotateRightAngles, LumaComesFromTheTurnedPosition) {
  const int w = 4, h = 2;
  TVfRotate r = Rotation(std::to_string(GetParam().angle));
  const TPictureFormat of = Configure(r, w, h);
  TGuardedPicture in(w, h), out(of.w, of.h);
  // Each input luma value, 20 + 10y + x, is distinct, so a sample taken from the wrong place
  // shows; input (1, 1), for example, holds 31.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in.At(0, x, y) = static_cast<uint8_t>(20 + 10 * y + x);
  r.filter_frame(in.Pic(), out.Pic());
  for (int i = 0; i < of.h; ++i)
    for (int j = 0; j < of.w; ++j) {
      // At 90 degrees with h = 2, output column 0 maps to y = 2, outside the input, so background
      // luma 16 is expected there.
      const auto [x, y] = GetParam().source(i, j, w, h);
      const int expected = x >= 0 && x < w && y >= 0 && y < h ? 20 + 10 * y + x : 16;
      EXPECT_EQ(out.At(0, j, i), expected) << "row " << i << " column " << j;
    }
  EXPECT_TRUE(out.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RotateRightAngles,
    testing::Values(
        TurnCase{0, [](int i, int j, int, int) { return std::pair{j, i}; }},
        TurnCase{90, [](int i, int j, int, int h) { return std::pair{i, h - j}; }},
        TurnCase{180, [](int i, int j, int w, int h) { return std::pair{w - j, h - i}; }},
        TurnCase{-90, [](int i, int j, int w, int) { return std::pair{w - i, j}; }}));

TEST(RotateChroma, ZeroDegreesCopiesTheChromaPlanes) {
  TVfRotate r = Rotation("0");
  // With subsampling 1 the chroma planes of the 6x4 picture are 3x2, which the loops below cover.
  const TPictureFormat of = Configure(r, 6, 4);
  TGuardedPicture in(6, 4), out(of.w, of.h);
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) in.At(p, x, y) = static_cast<uint8_t>(p * 50 + y * 3 + x);
  r.filter_frame(in.Pic(), out.Pic());
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(out.At(p, x, y), p * 50 + y * 3 + x) << p << ":" << x << "," << y;
}

TEST(RotateCanvas, CornersAreBackgroundAtFortyFiveDegrees) {
  TVfRotate r = Rotation("");
  const TPictureFormat of = Configure(r, 8, 8);
  ASSERT_EQ(of.w, 11);
  TGuardedPicture in(8, 8), out(of.w, of.h);
  in.Fill(0, 200);
  in.Fill(1, 60);
  in.Fill(2, 70);
  r.filter_frame(in.Pic(), out.Pic());
  // The 8x8 input turned 45 degrees leaves the canvas corners uncovered, so they hold background:
  // luma 16 and chroma 128.
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}}) EXPECT_EQ(out.At(0, x, y), 16);
  // Chroma index 5 is the last column and row of the chroma planes of the 11-wide canvas, so the
  // chroma size rounds up.
  for (auto [x, y] : {std::pair{0, 0}, {5, 0}, {0, 5}, {5, 5}}) {
    EXPECT_EQ(out.At(1, x, y), 128);
    EXPECT_EQ(out.At(2, x, y), 128);
  }
  EXPECT_EQ(out.At(0, 5, 5), 200);
  EXPECT_EQ(out.At(1, 3, 3), 60);
  EXPECT_EQ(out.At(2, 3, 3), 70);
}

struct LayoutCase {
  int hsub, vsub;
};

class RotateLayouts : public testing::TestWithParam<LayoutCase> {};

// Every output sample is written (odd canvas sizes included), nothing outside the output planes
// is, and no sample is fetched from outside the input planes.
TEST_P(RotateLayouts, WritesEveryOutputSampleAndReadsOnlyInputSamples) {
  const auto [hsub, vsub] = GetParam();
  for (int angle = 0; angle < 360; angle += 10) {
    TVfRotate r = Rotation(std::to_string(angle));
    const TPictureFormat of = Configure(r, 8, 8, hsub, vsub);
    TGuardedPicture in(8, 8, hsub, vsub), out(of.w, of.h, hsub, vsub);
    for (int p = 0; p < 3; ++p) {
      // Each input plane holds one value, 40 + p, and the output starts as 0xAB. Every output
      // sample must end as that value or the plane's background. An unwritten sample keeps 0xAB,
      // and a fetch landing in the input guard bytes brings 0xEE.
      in.Fill(p, static_cast<uint8_t>(40 + p));
      out.Fill(p, 0xAB);
    }
    r.filter_frame(in.Pic(), out.Pic());
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < out.Pic().PlaneHeight(p); ++y)
        for (int x = 0; x < out.Pic().PlaneWidth(p); ++x) {
          const int v = out.At(p, x, y);
          const int back = p == 0 ? 16 : 128;
          ASSERT_TRUE(v == 40 + p || v == back)
              << "angle " << angle << " plane " << p << " at " << x << "," << y << ": " << v;
        }
    ASSERT_TRUE(out.GuardsIntact()) << "angle " << angle;
  }
}

// Covers subsampling shifts from 0 to 2, including unequal horizontal and vertical ones.
INSTANTIATE_TEST_SUITE_P(Cases, RotateLayouts,
                         testing::Values(LayoutCase{1, 1}, LayoutCase{0, 0}, LayoutCase{1, 0},
                                         LayoutCase{2, 2}, LayoutCase{2, 0}, LayoutCase{0, 1}));
