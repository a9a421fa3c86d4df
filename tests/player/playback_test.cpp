// Headless playback of the generated test media: events, positions, pause/step, seeks, stop,
// odd and changing sizes, audio-only files and a 5.1 source.
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;

namespace {

// Each test gets a freshly loaded player with the recorder attached before any Open, so the first
// state and size events are not missed.
class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessEnv();
    LoadOrFail(p);
    r.Attach(p);
  }
  // After the stop, CheckSynchronize(0) is called until it returns false. Calls queued by the
  // stopped playback therefore run here rather than during the next test.
  void TearDown() override {
    p.Stop(true);
    while (CheckSynchronize(0)) {
    }
  }
  bool Open(const std::string& file, bool paused = false) {
    return p.Open(file, 0, paused);
  }
  bool WaitState(TPlayState s, double secs = 30) {
    return WaitFor([&] { return r.Saw(s); }, secs);
  }
  TRODododi p;
  Recorder r;
};

TEST_F(Playback, PlaysToTheEndReportingPositionsAndTheDurationOnce) {
  const std::string f = Fixture("av_h264_aac.mp4");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f)) << p.LastErrMsg();
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 240);
  // Durations and positions are in microseconds, so the file must last 5 s within 0.2 s.
  EXPECT_NEAR(double(r.duration), 5e6, 0.2e6);
  ASSERT_TRUE(WaitState(TPlayState::psEnd));
  ASSERT_FALSE(r.states.empty());
  EXPECT_EQ(r.states.front(), TPlayState::psPlay);
  ASSERT_GT(r.positions.size(), 10u);
  // The end of the input is seen when the queues are empty; the clock reaches the duration a
  // little later (the last picture and the sound still play), so the position at the end may
  // come after psEnd. It comes once: the clock stays there.
  auto at_end = [&] { return std::count(r.positions.begin(), r.positions.end(), r.duration); };
  ASSERT_TRUE(WaitFor([&] { return at_end() >= 1; }, 5));
  // A predicate that is never true turns WaitFor into a 0.5 s pause, giving a repeated end
  // position time to arrive.
  WaitFor([] { return false; }, 0.5);
  EXPECT_EQ(at_end(), 1);
  // Positions may step back by no more than 50 ms between reports.
  for (size_t i = 1; i < r.positions.size(); i++) EXPECT_GE(r.positions[i], r.positions[i - 1] - 50000);
  const auto st = p.Stats();
  EXPECT_GT(st.shown, 100);
  p.Stop(true);
  ASSERT_TRUE(WaitState(TPlayState::psStop, 5));
}

TEST_F(Playback, PauseStepResume) {
  const std::string f = Fixture("av_h264_aac.mp4");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f));
  // Waits until playback is past 0.5 s so there is a picture to compare with after the step.
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty() && r.positions.back() > 500000; }));
  p.Pause();
  ASSERT_TRUE(WaitState(TPlayState::psPause));
  EXPECT_TRUE(p.Paused());
  int64_t pts0;
  std::vector<uint8_t> planes;
  int w, h;
  p.CurrentFramePlanes(planes, w, h, pts0);
  // A step is reported as psStep and ends paused again, showing a later picture than the one taken
  // at pts0.
  p.StepToNextFrame();
  ASSERT_TRUE(WaitState(TPlayState::psStep));
  ASSERT_TRUE(WaitFor([&] { return p.Paused(); }, 10));
  ASSERT_TRUE(WaitFor([&] {
    int64_t pts1;
    p.CurrentFramePlanes(planes, w, h, pts1);
    return pts1 > pts0;
  }, 10));
  p.Resume();
  ASSERT_TRUE(WaitState(TPlayState::psResume));
  EXPECT_FALSE(p.Paused());
  ASSERT_TRUE(WaitState(TPlayState::psEnd));
}

TEST_F(Playback, OpenedPausedReportsPlayThenPauseAndShowsTheFirstPicture) {
  const std::string f = Fixture("av_h264_aac.mp4");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f, true));
  ASSERT_TRUE(WaitState(TPlayState::psPause));
  EXPECT_EQ(r.states.front(), TPlayState::psPlay);
  EXPECT_TRUE(p.Paused());
}

TEST_F(Playback, SeeksAbsoluteRelativeAndWhilePaused) {
  const std::string f = Fixture("av_h264_aac.mp4");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f));
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  p.Seek(3000000, {}, true);
  // Positions are cleared after each seek so the first one seen comes from after it. 0.6 s is
  // allowed around the 3 s target.
  r.positions.clear();
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  EXPECT_NEAR(double(r.positions.front()), 3e6, 0.6e6);

  // Two seconds back from about 3 s must land below 2.6 s.
  p.SeekRelative(-2.0, {}, true);
  r.positions.clear();
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  EXPECT_LT(r.positions.front(), 2600000);

  p.Pause();
  ASSERT_TRUE(WaitState(TPlayState::psPause));
  p.Seek(4000000, {}, true);
  // The picture at the new position becomes visible while paused.
  ASSERT_TRUE(WaitFor([&] {
    std::vector<uint8_t> planes;
    int w, h;
    int64_t pts;
    p.CurrentFramePlanes(planes, w, h, pts);
    return pts > 3500000;
  }, 10));
  EXPECT_TRUE(p.Paused());
}

TEST_F(Playback, ASeekThatFailsStillCompletesAndPlaybackGoesOn) {
  const std::string f = Fixture("av_h264_aac.mp4");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f));
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  // Byte seeks are not possible in this container: every direction fails.
  p.Seek(int64_t(1) << 40, {TSeekFlag::sfByte}, true);
  // Once Seek returns, no seek request is left pending on the video state.
  EXPECT_FALSE(p.Seeking() && p.VideoState() && p.VideoState()->seek_req);
  ASSERT_TRUE(WaitState(TPlayState::psEnd));
}

TEST_F(Playback, AfterTheEndASeekBackPlaysToTheEndAgain) {
  const std::string f = Fixture("av_h264_aac.mp4");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f));
  ASSERT_TRUE(WaitState(TPlayState::psEnd));
  // The old psEnd is cleared so the wait below only succeeds on a second end.
  r.states.clear();
  p.Seek(4000000, {}, true);
  ASSERT_TRUE(WaitState(TPlayState::psEnd));
}

TEST_F(Playback, StopDuringPlaybackEndsWithStop) {
  const std::string f = Fixture("av_h264_aac.mp4");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f));
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  p.Stop(true);
  // Stop(true) has released the video state by the time it returns.
  EXPECT_EQ(p.VideoState(), nullptr);
  ASSERT_TRUE(WaitState(TPlayState::psStop, 5));
  EXPECT_FALSE(r.Saw(TPlayState::psEnd));
  // The player opens again after a stop.
  ASSERT_TRUE(Open(f));
  ASSERT_TRUE(WaitFor([&] { return p.VideoState() && !r.positions.empty(); }));
}

TEST_F(Playback, OddSizeGetsEvenOverlays) {
  const std::string f = Fixture("odd_721x405.mkv");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f));
  EXPECT_EQ(r.width, 721);
  ASSERT_TRUE(WaitFor([&] { return p.FrameWidth() != 0; }));
  // The reported size is 721x405, but the frame width and height are rounded down to even, giving
  // 720x404.
  EXPECT_EQ(p.FrameWidth(), 720);
  EXPECT_EQ(p.FrameHeight(), 404);
}

TEST_F(Playback, SizeChangeRebuildsAndReallocates) {
  const std::string f = Fixture("sizechange.mkv");
  REQUIRE_FIXTURE(f);
  std::set<std::pair<int, int>> sizes;
  std::mutex m;
  // The size set is guarded by a mutex because the hook and the final check may run on different
  // threads.
  p.FrameHook = true;
  p.OnFrameHook = [&](TCustomPlayer*, TAVPicture*, AVPixelFormat, int w, int h, int64_t) {
    std::lock_guard<std::mutex> l(m);
    sizes.insert({w, h});
  };
  ASSERT_TRUE(Open(f));
  ASSERT_TRUE(WaitState(TPlayState::psEnd));
  std::lock_guard<std::mutex> l(m);
  // The file changes size mid-stream, so at least two sizes must pass through the hook.
  EXPECT_GE(sizes.size(), 2u);
}

TEST_F(Playback, AudioOnlyFilesUseTheSpectrogramAndEnd) {
  for (const char* name : {"audio_pcm.wav", "audio_flac.flac", "audio_aac.m4a"}) {
    const std::string f = Fixture(name);
    REQUIRE_FIXTURE(f);
    // The recorder is reset and attached again for each file so one file's events do not count for
    // the next.
    r = Recorder{};
    r.Attach(p);
    ASSERT_TRUE(Open(f)) << name << ": " << p.LastErrMsg();
    // No video size is reported (width -1), and the display uses SHOW_MODE_RDFT instead.
    EXPECT_EQ(r.width, -1) << name;
    ASSERT_NE(p.VideoState(), nullptr);
    EXPECT_EQ(p.VideoState()->show_mode, SHOW_MODE_RDFT) << name;
    ASSERT_TRUE(WaitState(TPlayState::psEnd)) << name;
    EXPECT_FALSE(r.positions.empty()) << name;
    p.Stop(true);
  }
}

TEST_F(Playback, SurroundSourcePlaysWithAValidOutputLayout) {
  const std::string f = Fixture("surround_51.mkv");
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(Open(f)) << p.LastErrMsg();
  ASSERT_NE(p.VideoState(), nullptr);
  ASSERT_GE(p.AudioStreamIndex(), 0);
  // A 5.1 source may be played out as stereo or as six channels.
  const int ch = p.VideoState()->audio_tgt_channels;
  EXPECT_TRUE(ch == 2 || ch == 6) << ch;
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty() && r.positions.back() > 500000; }));
}

TEST_F(Playback, VideoFiltersOfTheLibraryApply) {
  const std::string f = Fixture("av_h264_aac.mp4");
  REQUIRE_FIXTURE(f);
  // The filter string is set before Open, and the shown frames then have the scaled 160x120 size.
  p.VideoFilters = "scale=160:120";
  ASSERT_TRUE(Open(f));
  ASSERT_TRUE(WaitFor([&] { return p.FrameWidth() != 0; }));
  EXPECT_EQ(p.FrameWidth(), 160);
  EXPECT_EQ(p.FrameHeight(), 120);
}

}  // namespace
