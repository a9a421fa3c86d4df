// What the stream asks for: the display matrix's rotation, the frame delay from the stream's
// frame rate, and a filter description that cannot be set up ending the playback.
#include "../common/fixture_catalog.h"
#include "player/video_filters.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;
namespace fx = quenlow::fixtures;

namespace {

class StreamFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessEnv();
    LoadOrFail(p);
    RegisterNativeVideoFilters();
    r.Attach(p);
  }
  void TearDown() override { StopAndDetach(p); }
  TRODododi p;
  Recorder r;
};

TEST_F(StreamFeatures, ARotatedStreamIsShownUprightAndReportsItsUprightSize) {
  const std::string f = Fixture(fx::kRotated90Mp4);
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(p.Open(f, 0, true)) << p.LastErrMsg();
  EXPECT_EQ(r.width, fx::kHeight);
  EXPECT_EQ(r.height, fx::kWidth);
  ASSERT_TRUE(WaitFor([&] { return p.Stats().shown > 0; }));
  EXPECT_EQ(p.FrameWidth(), fx::kHeight);
  EXPECT_EQ(p.FrameHeight(), fx::kWidth);
  std::vector<uint8_t> planes;
  int w = 0, h = 0;
  int64_t pts;
  ASSERT_TRUE(p.CurrentFramePlanes(planes, w, h, pts));
  ASSERT_EQ(w, fx::kHeight);
  ASSERT_EQ(h, fx::kWidth);
  // Turned clockwise, the stored top rows (frame-number bits) run down the right edge: turned
  // back they read frame 0 (turned the other way they would be on the left edge).
  std::vector<uint8_t> top(size_t(fx::kWidth) * fx::kBitHeight);
  for (int y = 0; y < fx::kBitHeight; y++)
    for (int x = 0; x < fx::kWidth; x++) top[size_t(y) * fx::kWidth + x] = planes[size_t(x) * w + (w - 1 - y)];
  EXPECT_EQ(fx::DecodeFrameNumber(top.data(), fx::kWidth, fx::kWidth, fx::kBitHeight), 0);
  EXPECT_EQ(planes[size_t(100) * w + (w - 1 - 12)], fx::kBandGrey);  // the grey band beside them
}

TEST_F(StreamFeatures, WithoutFrameRateAdjustingTheFrameDelayComesFromTheFrameRate) {
  const std::string f = Fixture(fx::kAvH264AacMp4);  // time base 1/12800 s
  REQUIRE_FIXTURE(f);
  p.AutoAdjustFrameRate = false;
  ASSERT_TRUE(p.Open(f, 0, true)) << p.LastErrMsg();
  ASSERT_NE(p.VideoState(), nullptr);
  EXPECT_NEAR(p.VideoState()->frame_delay, 1.0 / fx::kFps, 1e-6);
}

TEST_F(StreamFeatures, FiltersThatCannotBeSetUpEndThePlaybackWithTheReason) {
  const std::string f = Fixture(fx::kAvH264AacMp4);
  REQUIRE_FIXTURE(f);
  for (const char* vf : {"nativeeq=abc", "nosuchfilter=1"}) {
    p.VideoFilters = vf;
    r = Recorder();
    r.Attach(p);
    ASSERT_TRUE(p.Open(f, 0, false)) << p.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psStop); }, 10)) << vf;
    const std::string err = p.LastErrMsg();
    EXPECT_NE(err.find(vf), std::string::npos) << err;
    EXPECT_FALSE(r.Saw(TPlayState::psEnd)) << vf;
  }
}

}  // namespace
