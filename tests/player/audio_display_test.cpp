#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "mediart/ffload.h"
#include "player/audio_display.h"
#include "parts_test_util.h"

using namespace quenlow;
using qtest::TCanvas;
using qtest::TRect;

namespace {

std::unique_ptr<TAudioVisualisation> NewVis() { return std::make_unique<TAudioVisualisation>(); }

// Fills the whole ring with interleaved channels; ch(c, n) gives sample n of channel c.
template <class F>
void FillRing(TAudioVisualisation& s, int channels, F ch) {
  for (int i = 0; i < SAMPLE_ARRAY_SIZE; ++i) s.sample_array[i] = static_cast<int16_t>(ch(i % channels, i / channels));
}

}  // namespace

TEST(SampleRing, CopiesAndWrapsAtTheEnd) {
  auto s = NewVis();
  s->sample_array_index = SAMPLE_ARRAY_SIZE - 3;
  const int16_t in[5] = {1, 2, 3, 4, 5};
  update_sample_display(*s, in, 11);  // 11 bytes: 5 whole samples
  EXPECT_EQ(s->sample_array[SAMPLE_ARRAY_SIZE - 3], 1);
  EXPECT_EQ(s->sample_array[SAMPLE_ARRAY_SIZE - 1], 3);
  EXPECT_EQ(s->sample_array[0], 4);
  EXPECT_EQ(s->sample_array[1], 5);
  EXPECT_EQ(s->sample_array_index, 2);
  update_sample_display(*s, in, 6);
  EXPECT_EQ(s->sample_array[4], 3);
  EXPECT_EQ(s->sample_array_index, 5);
}

TEST(RdftBits, SmallestCoveringTwiceTheHeight) {
  for (auto [height, bits] : {std::pair{0, 1}, {1, 1}, {2, 2}, {3, 3}, {64, 7}, {240, 9}, {256, 9}, {257, 10}})
    EXPECT_EQ(compute_rdft_bits(height), bits) << height;
}

struct StartCase {
  const char* name;
  int index, channels, write_buf, freq;
  int64_t callback_age;  // microseconds since the last callback; < 0: none ran
  int expected;
};

class DisplayStart : public testing::TestWithParam<StartCase> {};

// Spectrogram mode, height 100: nb_freq 128, 256 samples per channel used.
TEST_P(DisplayStart, LooksBackByTheUnplayedAudio) {
  const StartCase& c = GetParam();
  auto s = NewVis();
  s->sample_array_index = c.index;
  TAudioDisplayInput in;
  in.show_mode = SHOW_MODE_RDFT;
  in.width = 50;
  in.height = 100;
  in.audio_tgt_channels = c.channels;
  in.audio_tgt_freq = c.freq;
  in.audio_write_buf_size = c.write_buf;
  in.now = 10'000'000;
  in.audio_callback_time = c.callback_age < 0 ? 0 : in.now - c.callback_age;
  EXPECT_EQ(audio_display_start(*s, in), c.expected);
  EXPECT_EQ(s->last_i_start, c.expected);
  // Paused: the last start again, whatever the ring does.
  s->sample_array_index = 77;
  in.paused = true;
  EXPECT_EQ(audio_display_start(*s, in), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayStart,
    testing::Values(
        // delay = 2 * 256 = 512 frames; 1000 - 1024 wraps.
        StartCase{"idle_wraps", 1000, 2, 0, 44100, -1, SAMPLE_ARRAY_SIZE - 24},
        // delay = 4000 / 4 - 441 (10 ms at 44100) + 512 = 1071 frames.
        StartCase{"buffered", 5000, 2, 4000, 44100, 10'000, 5000 - 2142},
        // A long-ago callback drives the delay below data_used: 256 frames.
        StartCase{"at_least_data_used", 5000, 2, 4000, 44100, 1'000'000, 5000 - 512},
        // 0 channels count as 1.
        StartCase{"no_channels", 5000, 0, 0, 44100, -1, 5000 - 512}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(WavesTrigger, PicksTheLargestFallWhereTheSignChanges) {
  auto s = NewVis();
  s->sample_array_index = 1000;
  // Mono, width 100: start 1000 - 200 = 800, then looked for among 800, 799, ... 
  s->sample_array[700] = 500;
  s->sample_array[704] = -1;
  s->sample_array[705] = 1;
  s->sample_array[750] = 100;
  s->sample_array[754] = -1;
  s->sample_array[755] = 1;
  TAudioDisplayInput in;
  in.show_mode = SHOW_MODE_WAVES;
  in.width = 100;
  in.height = 40;
  in.audio_tgt_channels = 1;
  EXPECT_EQ(audio_display_start(*s, in), 700);

  // Without any sign change the start stays where the delay puts it.
  auto flat = NewVis();
  flat->sample_array_index = 1000;
  EXPECT_EQ(audio_display_start(*flat, in), 800);
}

TEST(WavesTrigger, SineStartsAtAFallingZeroCrossing) {
  auto s = NewVis();
  FillRing(*s, 1, [](int, int n) { return 20000 * std::sin(2 * std::numbers::pi * (n + 7) / 40.0); });
  s->sample_array_index = 3333;
  TAudioDisplayInput in;
  in.show_mode = SHOW_MODE_WAVES;
  in.width = 60;
  in.height = 40;
  in.audio_tgt_channels = 1;
  TCanvas canvas(60, 40, {0, 0, 60, 40});
  video_audio_display(*s, in, canvas.Target());
  const int start = s->last_i_start;
  EXPECT_GE(s->sample_array[start + 4], 0);
  EXPECT_LT(s->sample_array[start + 5], 0);
  // Column 4 hangs below the centre line (row 20), column 5 rises above it.
  EXPECT_EQ(canvas.At(4, 19), qtest::kBlack);
  EXPECT_EQ(canvas.At(5, 19), qtest::kWhite);
}

TEST(Waves, BarsFromEachChannelsCentreLineAndSeparators) {
  auto s = NewVis();
  // Stereo: left +16384, right -16384.
  FillRing(*s, 2, [](int c, int) { return c == 0 ? 16384 : -16384; });
  s->sample_array_index = 0;
  TAudioDisplayInput in;
  in.show_mode = SHOW_MODE_WAVES;
  in.xleft = 2;
  in.ytop = 3;
  in.width = 8;
  in.height = 40;
  in.audio_tgt_channels = 2;
  TCanvas canvas(12, 46, {2, 3, 8, 40});
  video_audio_display(*s, in, canvas.Target());

  // h = 20, h2 = 9. Left: centre 13, y = 4: rows 13..16. Right: centre 33, y = -5: rows 28..32.
  // Separator at row 23.
  for (int x = 2; x < 10; ++x)
    for (int y = 3; y < 43; ++y) {
      const bool white = (y >= 13 && y <= 16) || (y >= 28 && y <= 32) || y == 23;
      EXPECT_EQ(canvas.At(x, y), white ? qtest::kWhite : qtest::kBlack) << x << "," << y;
    }
  EXPECT_EQ(canvas.At(1, 20), TCanvas::kUntouched);
  EXPECT_EQ(canvas.At(10, 20), TCanvas::kUntouched);
  EXPECT_EQ(canvas.Updates, (std::vector<TRect>{{2, 3, 8, 40}}));
}

class Spectrogram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().Load(CDecoderLibraries)) << FFLoader().LastErrMsg();
  }

  // Height 64: nb_freq 64, a window of 128 samples per channel; a sine of k cycles per 128
  // samples lands in bin k.
  // The Welch window sums to 85.33 over 128 samples, so a sine of amplitude A shows
  // sqrt(A * 85.33 / 2 / sqrt(64)) in its bin: 253 for A = 12000, 400 (capped at 255) for 30000.
  static void FillSines(TAudioVisualisation& s, int channels, int k0, int k1, double a0 = 12000,
                        double a1 = 12000) {
    FillRing(s, channels, [&](int c, int n) {
      const int k = c == 0 ? k0 : k1;
      const double a = c == 0 ? a0 : a1;
      return k == 0 ? 0.0 : a * std::sin(2 * std::numbers::pi * k * n / 128.0);
    });
  }

  static TAudioDisplayInput Input(int channels) {
    TAudioDisplayInput in;
    in.show_mode = SHOW_MODE_RDFT;
    in.xleft = 5;
    in.ytop = 2;
    in.width = 3;
    in.height = 64;
    in.audio_tgt_channels = channels;
    return in;
  }

  // Red, green and blue parts of the pixel of bin y in column x.
  static std::array<int, 3> Bin(const TCanvas& c, int x, int y) {
    const uint32_t p = c.At(x, 2 + 64 - 1 - y);
    return {static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff), static_cast<int>(p & 0xff)};
  }
};

TEST_F(Spectrogram, MonoSinePeaksInItsBinWithGreyToYellowTones) {
  auto s = NewVis();
  FillSines(*s, 1, 10, 0);
  TCanvas canvas(10, 70, {5, 2, 3, 64});
  video_audio_display(*s, Input(1), canvas.Target());

  EXPECT_EQ(s->rdft_bits, 7);
  EXPECT_EQ(canvas.Fills.size(), 64u);
  EXPECT_EQ(canvas.Updates, (std::vector<TRect>{{5, 2, 1, 64}}));
  int peak = 0;
  for (int y = 0; y < 64; ++y) {
    const auto [r, g, b] = Bin(canvas, 5, y);
    EXPECT_EQ(r, g) << y;
    EXPECT_EQ(b, (r + g) / 2) << y;
    if (r > Bin(canvas, 5, peak)[0]) peak = y;
  }
  EXPECT_EQ(peak, 10);
  EXPECT_EQ(Bin(canvas, 5, 10)[0], 253);
  EXPECT_LT(Bin(canvas, 5, 40)[0], 40);
}

TEST_F(Spectrogram, StereoChannelsDriveRedAndGreen) {
  auto s = NewVis();
  FillSines(*s, 2, 10, 20, 30000, 12000);
  TCanvas canvas(10, 70, {5, 2, 3, 64});
  video_audio_display(*s, Input(2), canvas.Target());
  const auto left = Bin(canvas, 5, 10), right = Bin(canvas, 5, 20);
  EXPECT_EQ(left[0], 255);  // capped
  EXPECT_LT(left[1], 40);
  EXPECT_EQ(left[2], (left[0] + left[1]) / 2);
  EXPECT_EQ(right[1], 253);
  EXPECT_LT(right[0], 60);
}

TEST_F(Spectrogram, OneColumnPerCallWrappingInsideTheArea) {
  auto s = NewVis();
  FillSines(*s, 1, 10, 0);
  TCanvas canvas(10, 70, {5, 2, 3, 64});
  std::vector<int> columns;
  for (int i = 0; i < 4; ++i) {
    canvas.Updates.clear();
    video_audio_display(*s, Input(1), canvas.Target());
    ASSERT_EQ(canvas.Updates.size(), 1u);
    columns.push_back(canvas.Updates[0].x);
  }
  EXPECT_EQ(columns, (std::vector<int>{5, 6, 7, 5}));
  EXPECT_EQ(s->xpos, 6);
}

TEST_F(Spectrogram, HeightChangeReplacesTheTransformAndTinyAreasDrawNothing) {
  auto s = NewVis();
  FillSines(*s, 1, 10, 0);
  TCanvas canvas(10, 300, {5, 2, 3, 256});
  TAudioDisplayInput in = Input(1);
  in.height = 256;
  video_audio_display(*s, in, canvas.Target());
  EXPECT_EQ(s->rdft_bits, 9);
  EXPECT_EQ(canvas.Fills.size(), 256u);

  // Heights the transform cannot serve (below 16 bins) leave the target alone.
  canvas.Fills.clear();
  in.height = 3;
  video_audio_display(*s, in, canvas.Target());
  EXPECT_TRUE(canvas.Fills.empty());
  EXPECT_EQ(s->rdft, nullptr);
}
