/*
 * Pins down the native equaliser filters: TVfEq shifts and scales luma by brightness and contrast,
 * TVfHue rotates and scales chroma, and TGuardedPicture checks that neither writes outside its
 * planes. init parses the colon-separated arguments, clamps them to -100..100 with an error line
 * and logs the result at debug level. Fields three and four may name TFilterVariables entries;
 * filter_frame reads them again for each picture, so a later Set applies to the next one. The last
 * test covers the table that registers native filters and creates them by name.
 */
#include <gtest/gtest.h>

#include "player/filters_eq.h"
#include "player/filters_hue.h"
#include "parts_test_util.h"

using namespace quenlow;
using qtest::TGuardedPicture;
using qtest::TLogRecorder;

namespace {

using TLines = std::vector<std::pair<int, std::string>>;
// Short names for the log levels, so expected lines read as level and text pairs.
constexpr int E = FILTER_LOG_ERROR;
constexpr int D = FILTER_LOG_DEBUG;

// A 4 x 2 picture whose luma row 0 is 0, 100, 200, 255 and row 1 is 50, 128, 180, 30.
TGuardedPicture LumaPicture() {
  TGuardedPicture p(4, 2);
  const uint8_t v[2][4] = {{0, 100, 200, 255}, {50, 128, 180, 30}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) p.At(0, x, y) = v[y][x];
  // Chroma gets fixed values so tests can see that the equaliser leaves it alone.
  p.Fill(1, 77);
  p.Fill(2, 99);
  return p;
}

std::vector<int> Luma(const TGuardedPicture& p) {
  std::vector<int> v;
  for (int y = 0; y < p.Pic().h; ++y)
    for (int x = 0; x < p.Pic().w; ++x) v.push_back(p.At(0, x, y));
  return v;
}

}  // namespace

struct EqCase {
  const char* args;
  std::vector<int> luma;  // expected, for the picture of LumaPicture()
};

class EqArithmetic : public testing::TestWithParam<EqCase> {};

TEST_P(EqArithmetic, AdjustsLumaOnlyAndStaysInsideThePlanes) {
  TFilterVariables vars;
  TVfEq eq({}, vars);
  ASSERT_EQ(eq.init(GetParam().args), 0);
  TGuardedPicture p = LumaPicture();
  eq.filter_frame(p.Pic(), p.Pic());
  EXPECT_EQ(Luma(p), GetParam().luma);
  EXPECT_EQ(p.At(1, 0, 0), 77);
  EXPECT_EQ(p.At(2, 1, 0), 99);
  // GuardsIntact fails if the filter wrote outside the picture's planes, and chroma must still
  // hold 77 and 99.
  EXPECT_TRUE(p.GuardsIntact());
}

// Traced for c = 100, 2p - 129: 100 gives 71, 128 gives 127, 200 gives 271 clamped to 255, 50
// gives -29 clamped to 0; for -50:50, 255 gives floor(382.5) - 193 = 189.
INSTANTIATE_TEST_SUITE_P(
    Cases, EqArithmetic,
    testing::Values(
        // 0:0 leaves every sample alone (the formula would subtract 1).
        EqCase{"0:0:0:0", {0, 100, 200, 255, 50, 128, 180, 30}},
        // b = 10: p + 25.
        EqCase{"10:0", {25, 125, 225, 255, 75, 153, 205, 55}},
        // c = 100: 2p - 129, clamped.
        EqCase{"0:100", {0, 71, 255, 255, 0, 127, 231, 0}},
        // b = -100: everything black.
        EqCase{"-100:0", {0, 0, 0, 0, 0, 0, 0, 0}},
        // c = -100: C = 0, B = 127.
        EqCase{"0:-100", {127, 127, 127, 127, 127, 127, 127, 127}},
        // b = -50, c = 50: C = 98304, B = 127 - 128 - 192 = -193: floor(1.5p) - 193.
        EqCase{"-50:50", {0, 0, 107, 189, 0, 0, 77, 0}}));

TEST(EqSlice, OnlyTheSliceRowsChange) {
  TFilterVariables vars;
  TVfEq eq({}, vars);
  ASSERT_EQ(eq.init("10:0"), 0);
  TGuardedPicture p = LumaPicture();
  // The slice starts at row 1 and is one row high, so only the second row gains 25.
  eq.draw_slice(p.Pic(), 1, 1);
  EXPECT_EQ(Luma(p), (std::vector<int>{0, 100, 200, 255, 75, 153, 205, 55}));
  // A slice reaching past the picture is cut at its last row.
  eq.draw_slice(p.Pic(), 1, 5);
  // Row 1 got 25 a second time, 50 to 75 to 100, and the rows past the end were not written.
  EXPECT_EQ(p.At(0, 0, 1), 100);
  EXPECT_TRUE(p.GuardsIntact());
}

struct HueCase {
  const char* args;
  int u, v;         // input chroma
  int out_u, out_v; // expected
};

class HueArithmetic : public testing::TestWithParam<HueCase> {};

TEST_P(HueArithmetic, RotatesAndScalesChroma) {
  const HueCase& c = GetParam();
  TFilterVariables vars;
  TVfHue hue({}, vars);
  ASSERT_EQ(hue.init(c.args), 0);
  // 4 x 4 with both chroma shifts 1, so the 2 x 2 chroma is what the loops check.
  TPictureFormat in{4, 4, 1, 1}, out;
  ASSERT_EQ(hue.config_props(in, out), 0);
  TGuardedPicture p(4, 4);
  p.Fill(0, 60);
  p.Fill(1, static_cast<uint8_t>(c.u));
  p.Fill(2, static_cast<uint8_t>(c.v));
  hue.filter_frame(p.Pic(), p.Pic());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(p.At(1, x, y), c.out_u) << x << "," << y;
      EXPECT_EQ(p.At(2, x, y), c.out_v) << x << "," << y;
    }
  EXPECT_EQ(p.At(0, 3, 3), 60);
  EXPECT_TRUE(p.GuardsIntact());
}

// Traced with u = 150, v = 100, offsets 22 and -28 from 128: saturation 100 doubles them to 172
// and 72, hue 50 gives U' = 128 + 28 = 156 and V' = 128 + 22 = 150, hue -50 gives 100 and 106.
INSTANTIATE_TEST_SUITE_P(
    Cases, HueArithmetic,
    testing::Values(
        HueCase{"0:0", 150, 100, 150, 100},
        // Saturation -100: grey.
        HueCase{"0:-100", 150, 100, 128, 128},
        HueCase{"37:-100", 10, 240, 128, 128},
        // Saturation 100, hue 0: twice the distance from 128, clamped.
        HueCase{"0:100", 150, 100, 172, 72},
        HueCase{"0:100", 200, 20, 255, 0},
        // Hue 50 (90 degrees): U' = 128 - v, V' = 128 + u.
        HueCase{"50:0", 150, 100, 156, 150},
        // Hue -50: U' = 128 + v, V' = 128 - u.
        HueCase{"-50:0", 150, 100, 100, 106},
        // Hue 100 (180 degrees): both mirrored.
        HueCase{"100:0", 150, 100, 106, 156}));

TEST(HueFactors, ExtendedPrecisionRounding) {
  int s = 0, c = 0;
  // Hue 50 is 90 degrees: the sine is 1 and the cosine 0, in units of 65536.
  hue_factors(50, 0, s, c);
  EXPECT_EQ(s, 65536);
  EXPECT_EQ(c, 0);
  // Saturation 100 doubles the scale, so cosine 1 becomes 131072 and the sine stays 0.
  hue_factors(0, 100, s, c);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(c, 131072);
  hue_factors(25, 0, s, c);  // 45 degrees: 65536 / sqrt(2) = 46340.95
  EXPECT_EQ(s, 46341);
  EXPECT_EQ(c, 46341);
}

TEST(HueSlice, OddSizesAdjustTheLastChromaRowAndColumn) {
  TFilterVariables vars;
  TVfHue hue({}, vars);
  ASSERT_EQ(hue.init("0:-100"), 0);
  // Odd sizes round chroma up: 5 columns give 3 and 3 rows give 2, and the last of each must be
  // filtered too.
  TPictureFormat in{5, 3, 1, 1}, out;
  ASSERT_EQ(hue.config_props(in, out), 0);
  TGuardedPicture p(5, 3);  // chroma 3 x 2
  p.Fill(1, 10);
  p.Fill(2, 240);
  hue.filter_frame(p.Pic(), p.Pic());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(p.At(1, x, y), 128) << x << "," << y;
      EXPECT_EQ(p.At(2, x, y), 128) << x << "," << y;
    }
  EXPECT_TRUE(p.GuardsIntact());
}

TEST(HueSlice, EachChromaPlaneUsesItsOwnLineSize) {
  TFilterVariables vars;
  TVfHue hue({}, vars);
  ASSERT_EQ(hue.init("0:-100"), 0);
  // 4 x 4 picture, chroma 2 x 2: U rows 2 bytes apart, V rows 5 bytes apart.
  std::vector<uint8_t> y(16, 60), u(4, 0), v(10, 0xEE);
  // Only the first two bytes of each V row are picture; bytes 2 to 4 and 7 to 9 are padding,
  // filled with 0xEE to show the filter skips them.
  v[0] = v[1] = v[5] = v[6] = 0;
  TPlanarPicture pic;
  pic.w = pic.h = 4;
  pic.data[0] = y.data();
  pic.data[1] = u.data();
  pic.data[2] = v.data();
  pic.linesize[0] = 4;
  pic.linesize[1] = 2;
  pic.linesize[2] = 5;
  hue.filter_frame(pic, pic);
  EXPECT_EQ(u, (std::vector<uint8_t>(4, 128)));
  EXPECT_EQ(v, (std::vector<uint8_t>{128, 128, 0xEE, 0xEE, 0xEE, 128, 128, 0xEE, 0xEE, 0xEE}));
}

TEST(HueSlice, FourFourFourPlanesAreFullSize) {
  TFilterVariables vars;
  TVfHue hue({}, vars);
  ASSERT_EQ(hue.init("0:-100"), 0);
  // The last two arguments are the chroma shifts; 0, 0 makes both chroma planes 3 x 2 like luma.
  TGuardedPicture p(3, 2, 0, 0);
  p.Fill(1, 0);
  p.Fill(2, 0);
  hue.filter_frame(p.Pic(), p.Pic());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(p.At(1, x, y), 128) << x << "," << y;
  EXPECT_TRUE(p.GuardsIntact());
}

struct ArgsCase {
  bool hue;  // nativehue instead of nativeeq
  const char* args;
  int result;
  int first, second;  // values after init (when result is 0)
  TLines log;
};

class EqualiserArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(EqualiserArgs, ParseClampAndLog) {
  const ArgsCase& c = GetParam();
  TFilterVariables vars;
  TLogRecorder log;
  std::unique_ptr<TNativeVideoFilter> f;
  if (c.hue)
    f = std::make_unique<TVfHue>(log.Sink(), vars);
  else
    f = std::make_unique<TVfEq>(log.Sink(), vars);
  // init returns 0 on success and -1 when a field does not parse; values are compared only on
  // success.
  EXPECT_EQ(f->init(c.args), c.result);
  // Every line logged by init is compared, level and text, in order.
  EXPECT_EQ(log.Lines, c.log);
  if (c.result != 0) return;
  if (c.hue) {
    EXPECT_EQ(static_cast<TVfHue&>(*f).hue_value(), c.first);
    EXPECT_EQ(static_cast<TVfHue&>(*f).saturation_value(), c.second);
  } else {
    EXPECT_EQ(static_cast<TVfEq&>(*f).brightness_value(), c.first);
    EXPECT_EQ(static_cast<TVfEq&>(*f).contrast_value(), c.second);
  }
}

// Empty or missing fields count as 0 and blanks and a leading plus are accepted; each value out of
// -100..100 logs its own error before the debug line with the clamped values, while a parse
// failure logs one error and no debug line.
INSTANTIATE_TEST_SUITE_P(
    Cases, EqualiserArgs,
    testing::Values(
        ArgsCase{false, "0:0:0:0", 0, 0, 0, {{D, "brightness:0, contrast:0\n"}}},
        ArgsCase{false, "", 0, 0, 0, {{D, "brightness:0, contrast:0\n"}}},
        ArgsCase{false, " 10 :\t-20 ", 0, 10, -20, {{D, "brightness:10, contrast:-20\n"}}},
        ArgsCase{false, ":35", 0, 0, 35, {{D, "brightness:0, contrast:35\n"}}},
        ArgsCase{false, "+7::", 0, 7, 0, {{D, "brightness:7, contrast:0\n"}}},
        ArgsCase{false, "150:0", 0, 100, 0,
                 {{E, "Invalid brightness value 150, force to 100\n"},
                  {D, "brightness:100, contrast:0\n"}}},
        ArgsCase{false, "-101:300", 0, -100, 100,
                 {{E, "Invalid brightness value -101, force to -100\n"},
                  {E, "Invalid contrast value 300, force to 100\n"},
                  {D, "brightness:-100, contrast:100\n"}}},
        ArgsCase{false, "abc", -1, 0, 0,
                 {{E, "failed to parsing parameters: 'abc' is not a valid integer value\n"}}},
        ArgsCase{false, "1:2.5", -1, 0, 0,
                 {{E, "failed to parsing parameters: '2.5' is not a valid integer value\n"}}},
        // The fourth field is the rest of the text.
        ArgsCase{false, "1:2:0:0:5", -1, 0, 0,
                 {{E, "failed to parsing parameters: '0:5' is not a valid integer value\n"}}},
        ArgsCase{false, "1:2:0:99999999999", -1, 0, 0,
                 {{E, "failed to parsing parameters: '99999999999' is not a valid integer value\n"}}},
        // An identifier that names no variable fails instead of pointing anywhere.
        ArgsCase{false, "1:2:12345:0", -1, 0, 0,
                 {{E, "failed to parsing parameters: no variable with identifier 12345\n"}}},
        ArgsCase{true, "0:0:0:0", 0, 0, 0, {{D, "hue:0, saturation:0\n"}}},
        ArgsCase{true, "-30:200", 0, -30, 100,
                 {{E, "Invalid saturation value 200, force to 100\n"},
                  {D, "hue:-30, saturation:100\n"}}},
        ArgsCase{true, "-1000:-101", 0, -100, -100,
                 {{E, "Invalid hue value -1000, force to -100\n"},
                  {E, "Invalid saturation value -101, force to -100\n"},
                  {D, "hue:-100, saturation:-100\n"}}},
        ArgsCase{true, "x:0", -1, 0, 0,
                 {{E, "failed to parsing parameters: 'x' is not a valid integer value\n"}}}));

TEST(FilterVariablesRegistry, IdentifiersAreDistinctNonZeroAndForgotten) {
  TFilterVariables vars;
  // Each registration here gets its own non-zero identifier holding the given value.
  const int32_t a = vars.Register(5), b = vars.Register(-7);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  int32_t v = 0;
  ASSERT_TRUE(vars.Get(b, v));
  EXPECT_EQ(v, -7);
  EXPECT_TRUE(vars.Set(a, 42));
  ASSERT_TRUE(vars.Get(a, v));
  EXPECT_EQ(v, 42);
  // Once unregistered, the identifier is neither read, written nor found, and 0 finds nothing
  // either.
  vars.Unregister(a);
  EXPECT_FALSE(vars.Get(a, v));
  EXPECT_FALSE(vars.Set(a, 1));
  EXPECT_EQ(vars.Find(a), nullptr);
  EXPECT_EQ(vars.Find(0), nullptr);
  {
    // TFilterVariable registers itself for its lifetime: with b still present Count is 2 inside
    // the block and 1 after it.
    TFilterVariable field(9, vars);
    ASSERT_TRUE(vars.Get(field.Id(), v));
    EXPECT_EQ(v, 9);
    EXPECT_EQ(vars.Count(), 2u);
  }
  EXPECT_EQ(vars.Count(), 1u);
}

TEST(FilterVariablesRegistry, NextFrameSeesAChangeAndLogsItOnce) {
  TFilterVariables vars;
  TFilterVariable bright(0, vars), contrast(0, vars);
  TLogRecorder log;
  TVfEq eq(log.Sink(), vars);
  // Fields three and four name the variables, so brightness and contrast are taken from them.
  ASSERT_EQ(eq.init("0:0:" + std::to_string(bright.Id()) + ":" + std::to_string(contrast.Id())), 0);

  TGuardedPicture first = LumaPicture();
  eq.filter_frame(first.Pic(), first.Pic());
  EXPECT_EQ(Luma(first), Luma(LumaPicture()));

  bright.Set(20);  // b = 20: B = 306 - 256, p + 50
  TGuardedPicture second = LumaPicture();
  eq.filter_frame(second.Pic(), second.Pic());
  EXPECT_EQ(Luma(second), (std::vector<int>{50, 150, 250, 255, 100, 178, 230, 80}));
  TGuardedPicture third = LumaPicture();
  eq.filter_frame(third.Pic(), third.Pic());
  EXPECT_EQ(Luma(third), Luma(second));

  // One debug line from init and one when the value changed; the third frame, with no change, logs
  // nothing.
  EXPECT_EQ(log.Lines, (TLines{{D, "brightness:0, contrast:0\n"}, {D, "brightness:20, contrast:0\n"}}));
}

TEST(FilterVariablesRegistry, ArgumentValuesAreStoredIntoTheNamedVariables) {
  TFilterVariables vars;
  TFilterVariable hue(0, vars), sat(3, vars);
  TVfHue f({}, vars);
  // Values in the first two fields are written into the variables named by fields three and four.
  ASSERT_EQ(f.init("15::" + std::to_string(hue.Id()) + ":" + std::to_string(sat.Id())), 0);
  EXPECT_EQ(hue.Get(), 15);
  EXPECT_EQ(sat.Get(), 3);  // empty second field: the variable keeps its value
  EXPECT_EQ(f.saturation_value(), 3);
}

TEST(FilterVariablesRegistry, OutOfRangeValueIsClampedWrittenBackAndLoggedOnce) {
  TFilterVariables vars;
  TFilterVariable hue(0, vars), sat(0, vars);
  TLogRecorder log;
  TVfHue f(log.Sink(), vars);
  ASSERT_EQ(f.init("0:0:" + std::to_string(hue.Id()) + ":" + std::to_string(sat.Id())), 0);
  // Drop init's debug line so only what filter_frame logs is compared.
  log.Lines.clear();

  sat.Set(-250);
  TGuardedPicture p(2, 2);
  p.Fill(1, 200);
  p.Fill(2, 30);
  // filter_frame reads the new value, clamps -250 to -100, writes that back into sat, and
  // saturation -100 turns both chroma planes to 128.
  f.filter_frame(p.Pic(), p.Pic());
  EXPECT_EQ(sat.Get(), -100);
  EXPECT_EQ(p.At(1, 0, 0), 128);
  EXPECT_EQ(p.At(2, 0, 0), 128);
  f.filter_frame(p.Pic(), p.Pic());
  // The clamped value is taken as the last one seen: no "hue:..." line, one error line.
  EXPECT_EQ(log.Lines, (TLines{{E, "Invalid saturation value -250, force to -100\n"}}));
}

TEST(FilterVariablesRegistry, FilterKeepsItsVariableAfterUnregister) {
  TFilterVariables vars;
  const int32_t id = vars.Register(0);
  TVfEq eq({}, vars);
  // init writes 10 into the variable named id; after Unregister the filter still applies
  // brightness 10 (0 + 25 = 25), while a new filter naming the same identifier fails with -1.
  ASSERT_EQ(eq.init("10:0:" + std::to_string(id)), 0);
  vars.Unregister(id);
  TGuardedPicture p = LumaPicture();
  eq.filter_frame(p.Pic(), p.Pic());
  EXPECT_EQ(p.At(0, 0, 0), 25);
  TVfEq later({}, vars);
  EXPECT_EQ(later.init("10:0:" + std::to_string(id)), -1);
}

TEST(NativeFilterTable, RegistersOnceAndCreatesByName) {
  // Start from an empty table so the first checks find no filter.
  UnregisterNativeFilters();
  EXPECT_FALSE(IsNativeFilter("nativeeq"));
  EXPECT_EQ(CreateNativeFilter("nativeeq", {}), nullptr);
  register_vf_eq();
  register_vf_hue();
  register_vf_rotate();
  register_vf_eq();
  // A name already in the table is refused with false, and nativehue keeps the description
  // register_vf_hue gave it.
  EXPECT_FALSE(RegisterNativeFilter<TNativeVideoFilter>({"nativehue", "other", {}, {}}));

  const auto eq = FindNativeFilter("nativeeq");
  ASSERT_TRUE(eq.has_value());
  EXPECT_EQ(eq->description, "Software video equalizer(brightness and contrast)");
  EXPECT_EQ(FindNativeFilter("nativehue")->description, "Software video equalizer(hue and saturation)");
  EXPECT_EQ(FindNativeFilter("rotate")->description, "");
  EXPECT_EQ(eq->pix_fmts.size(), 10u);
  EXPECT_EQ(eq->pix_fmts.front(), AV_PIX_FMT_YUV420P);
  EXPECT_EQ(FindNativeFilter("rotate")->pix_fmts.front(), AV_PIX_FMT_YUV444P);
  EXPECT_FALSE(IsNativeFilter("NativeEq"));
  EXPECT_FALSE(IsNativeFilter("scale"));

  auto f = CreateNativeFilter("nativeeq", {});
  ASSERT_NE(dynamic_cast<TVfEq*>(f.get()), nullptr);
  // The equaliser works in place, while rotate writes into a separate output picture.
  EXPECT_TRUE(f->in_place());
  EXPECT_NE(dynamic_cast<TVfHue*>(CreateNativeFilter("nativehue", {}).get()), nullptr);
  EXPECT_FALSE(CreateNativeFilter("rotate", {})->in_place());
  // Leaves the table empty again so these registrations do not reach other tests.
  UnregisterNativeFilters();
}
