// Where seeks land: absolute and relative exact seeks on plain files, MPEG-TS and a container
// played through the "stream" protocol (the picture shown carries its frame number), quick
// previews, positions reported after seeks while paused, and replay after the end.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "../common/fixture_catalog.h"
#include "container/crypt_host.h"
#include "container/engines.h"
#include "container/reader.h"
#include "mediaio/event_stream_adapter.h"
#include "mediaio/stream_protocol.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;
namespace fx = quenlow::fixtures;

namespace {

class TQuietHost : public ICryptHost {
 public:
  std::string ProgressText(int) override { return {}; }
  void SetProgressText(int, const std::string&) override {}
  bool StopRequested() override { return false; }
  void ProcessMessages() override {}
};

// A container of APlain in a temporary folder, played through the decrypting reader behind
// the stream adapter as the main window plays it.
struct TContainer {
  std::string dir, file;
  TDecryptingReader reader;
  TEventStreamAdapter adapter;
  explicit TContainer(const std::string& APlain) {
    char d[] = "/tmp/quenlow-seek-XXXXXX";
    dir = mkdtemp(d) ? d : "";
    file = dir + "/video.quenl";
    TQuietHost host;
    EncryptVideoFile256(APlain, file, u"SEEK", 0, host);
    reader.FVideoFileName = file;
    reader.FIsEncryptVideo = true;
    reader.FPlayPswdStr = u"SEEK";
    adapter.SetOnOpen([this](TCustomEventStream*, TURLContext*, const std::string&, int32_t) {
      return reader.ESAOpen();
    });
    adapter.SetOnRead([this](TCustomEventStream*, void* b, int32_t n) { return reader.ESARead(b, n); });
    adapter.SetOnSeek([this](TCustomEventStream*, int64_t o, TStreamOrigin w) {
      return reader.ESASeek(o, static_cast<TSeekOrigin>(w));
    });
    adapter.SetOnWrite([this](TCustomEventStream*, const void* b, int32_t n) {
      return reader.ESAWrite(b, n);
    });
    adapter.SetOnClose([this](TCustomEventStream*) { reader.ESAClose(); });
  }
  ~TContainer() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

struct TShown {
  int frame = -1;     // frame number drawn in the picture
  int64_t pts = -1;   // its position
};

class Seeks : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessEnv();
    LoadOrFail(p);
    register_stream_protocol();
    r.Attach(p);
  }
  void TearDown() override { StopAndDetach(p); }
  TShown Shown() {
    std::vector<uint8_t> planes;
    int w = 0, h = 0;
    TShown s;
    p.CurrentFramePlanes(planes, w, h, s.pts);
    if (!planes.empty()) s.frame = fx::DecodeFrameNumber(planes.data(), w, w, h);
    return s;
  }
  // Opens AUrl paused and waits for its first picture (frame 0): the offset of picture n is
  // then n/25 s after it.
  void OpenPaused(const std::string& AUrl) {
    ASSERT_TRUE(p.Open(AUrl, 0, true)) << p.LastErrMsg();
    // Before its first picture too, the position counts from the file's start.
    std::vector<int64_t> before;
    ASSERT_TRUE(WaitFor([&] {
      before.push_back(p.CurrentPTS());
      return r.Saw(TPlayState::psPause) && p.Stats().shown > 0;
    }));
    for (int64_t pos : before) EXPECT_GE(pos, -1) << AUrl;  // -1: none yet
    // The first picture stays (the next ones are decoded already).
    usleep(200000);
    const TShown first = Shown();
    ASSERT_EQ(first.frame, 0);
    first_pts = first.pts;
    // Positions count from the file's start, whatever its first timestamp.
    EXPECT_NEAR(double(first_pts), 0, 0.1e6);
    for (int64_t pos : r.positions) EXPECT_NEAR(double(pos), double(first_pts), 0.1e6) << AUrl;
  }
  // Waits until the seek under way has shown its picture (its position comes once it is
  // shown; earlier pictures may still be shown while the seek is carried out); that picture.
  // The caller clears the positions before it seeks.
  TShown Landed() {
    EXPECT_TRUE(WaitFor([&] { return !p.Seeking() && !r.positions.empty(); }, 20));
    return Shown();
  }
  // The first picture at or after the position ATarget (microseconds).
  int FirstFrameFrom(int64_t ATarget) const {
    const double n = double(ATarget - first_pts) * fx::kFps / 1e6;
    return std::clamp(int(std::ceil(n - 1e-3)), 0, fx::kFrames - 1);
  }
  TLockablePlayer p;
  Recorder r;
  int64_t first_pts = 0;
};

TEST_F(Seeks, ExactSeeksShowThePictureAtOrAfterTheTargetAndReportIt) {
  struct File {
    const char* name;
    bool container;
  } files[] = {{fx::kOneKeyMp4, false},
               {fx::kOneKeyTs, false},
               {fx::kAvH264AacMkv, false},
               {fx::kOneKeyMp4, true},
               // Timestamps far from zero, and across the 33-bit clock's wrap (2 s in).
               {fx::kStart3600Ts, false},
               {fx::kStart3600Ps, false},
               {fx::kWrapTs, false}};
  // Absolute targets, then relative steps from the picture shown: both directions, a start
  // that is no key frame, the start itself (also reached by a step back past it, after a
  // picture far from the start) and the end.
  struct Step {
    bool relative;
    double seconds;
  } steps[] = {{false, 2.5}, {true, -0.5}, {true, 1.03}, {false, 0.3},
               {false, 0.0}, {false, 4.2}, {true, -3.0}, {true, -5.0}, {false, 4.99}};
  for (const auto& f : files) {
    const std::string plain = Fixture(f.name);
    REQUIRE_FIXTURE(plain);
    std::unique_ptr<TContainer> container;
    if (f.container) container = std::make_unique<TContainer>(plain);
    const std::string what = std::string(f.name) + (f.container ? " (container)" : "");
    OpenPaused(f.container ? container->adapter.URL() : plain);
    int64_t at = first_pts;
    for (const auto& s : steps) {
      const int64_t target = s.relative ? at + std::llrint(s.seconds * 1e6) : std::llrint(s.seconds * 1e6);
      r.positions.clear();
      if (s.relative)
        p.SeekRelative(s.seconds, {}, false);
      else
        p.Seek(target, {}, false);
      const TShown got = Landed();
      const int want = FirstFrameFrom(std::max<int64_t>(target, 0));
      EXPECT_EQ(got.frame, want) << what << (s.relative ? " by " : " to ") << s.seconds;
      // Its time is the picture's own (the first picture after a seek back to the start had
      // the time of the picture shown before).
      EXPECT_NEAR(double(got.pts), double(first_pts) + want * 1e6 / fx::kFps, 1000)
          << what << (s.relative ? " by " : " to ") << s.seconds;
      // The position reported is the picture's.
      ASSERT_FALSE(r.positions.empty()) << what;
      EXPECT_NEAR(double(r.positions.back()), double(got.pts), 1000) << what << " " << s.seconds;
      EXPECT_TRUE(p.Paused());
      at = got.pts;
    }
    p.Stop(true);
    while (CheckSynchronize(0)) {
    }
    r = Recorder();
    r.Attach(p);
  }
}

// During playback the picture at the target is shown first (not dropped as late because the
// next one is already there), and its position is the first one reported.
TEST_F(Seeks, ExactSeeksDuringPlaybackShowThePictureAtTheTargetFirst) {
  for (const char* name : {fx::kAvH264AacMp4, fx::kStart3600Ps, fx::kStart3600Ts, fx::kAvH264AacMkv}) {
    const std::string f = Fixture(name);
    REQUIRE_FIXTURE(f);
    OpenPaused(f);
    const int64_t start = p.VideoState()->StartTime;
    std::mutex lock;
    // The picture times shown (seconds from the file's start), and whether the seek was over
    // for the player when each was shown (its position is reported only then).
    std::vector<std::pair<double, bool>> shown;
    p.OnPictureShown = [&](double AVideoClock, double) {
      std::lock_guard<std::mutex> l(lock);
      shown.emplace_back(AVideoClock - double(start) / 1e6, !p.Seeking());
    };
    p.Resume();
    for (double seconds : {2.5, 1.0, 3.3, 0.5, 4.0, 1.7, 2.9}) {
      const int64_t target = std::llrint(seconds * 1e6);
      usleep(300000);  // playing on for a moment
      {
        std::lock_guard<std::mutex> l(lock);
        shown.clear();
      }
      p.Seek(target, {}, false);
      const double want = (double(first_pts) + FirstFrameFrom(target) * 1e6 / fx::kFps) / 1e6;
      double got = -1;
      bool reportable = false;
      ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(lock);
        for (const auto& [t, over] : shown)
          if (std::fabs(t - seconds) < 0.3) {
            got = t;
            reportable = over;
            return true;
          }
        return false;
      }, 20)) << name << " to " << seconds;
      EXPECT_NEAR(got, want, 0.002) << name << " to " << seconds;
      // The seek ended with that picture: its position is the first one reported, not the
      // next picture's.
      EXPECT_TRUE(reportable) << name << " to " << seconds;
    }
    p.OnPictureShown = nullptr;
    StopAndDetach(p);
    r = Recorder();
    r.Attach(p);
  }
}

TEST_F(Seeks, TwoSeeksWhilePausedLandingOnOnePictureStillReportIt) {
  const std::string f = Fixture(fx::kOneKeyMp4);
  REQUIRE_FIXTURE(f);
  OpenPaused(f);
  r.positions.clear();
  // The second request comes before the first one's position is delivered and lands on the
  // same picture (frame 63, 2.52 s).
  p.Seek(2500000, {}, false);
  p.Seek(2510000, {}, false);
  const TShown got = Landed();
  EXPECT_EQ(got.frame, 63);
  ASSERT_FALSE(r.positions.empty());
  EXPECT_NEAR(double(r.positions.back()), 2520000, 1000);
}

// An exact seek forward with no key picture between the decoder and the target decodes on
// from where the decoder is, without a seek of the input: it shows the same picture, byte for
// byte, as a seek from the key picture does, on a clip whose B-pictures are references too.
TEST_F(Seeks, AnOnwardSeekShowsWhatASeekFromTheKeyFrameShows) {
  const std::string f = Fixture(fx::kMediumClip);
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(p.Open(f, 0, true)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psPause) && p.Stats().shown > 0; }));
  struct Landing {
    int64_t pts = -1;
    std::vector<uint8_t> planes;
  };
  auto seek = [&](double ASeconds) {
    r.positions.clear();
    p.Seek(std::llrint(ASeconds * 1e6), {}, false);
    EXPECT_TRUE(WaitFor([&] { return !p.Seeking() && !r.positions.empty(); }, 20)) << ASeconds;
    Landing l;
    int w = 0, h = 0;
    p.CurrentFramePlanes(l.planes, w, h, l.pts);
    return l;
  };
  // Each target once from the key picture (a seek back) and once onward from a picture
  // before it.
  for (const auto& [from, to] : {std::pair{1.0, 1.9}, std::pair{2.2, 3.3}}) {
    seek(3.9);
    const int onward0 = p.Stats().onward_seeks;
    const Landing keyed = seek(to);
    EXPECT_EQ(p.Stats().onward_seeks, onward0) << to;  // a seek back starts at the key picture
    seek(from);
    const int onward1 = p.Stats().onward_seeks;
    const Landing onward = seek(to);
    EXPECT_EQ(p.Stats().onward_seeks, onward1 + 1) << to;
    ASSERT_FALSE(keyed.planes.empty());
    EXPECT_EQ(onward.pts, keyed.pts) << to;
    EXPECT_NEAR(double(onward.pts), to * 1e6, 1e6 / fx::kFps + 1000) << to;
    EXPECT_TRUE(onward.planes == keyed.planes) << "the picture at " << to << " differs";
  }
}

TEST_F(Seeks, APreviewShowsTheKeyFrameAtOrBeforeTheTarget) {
  // Key frames every second; the TS files' timestamps do not start at zero.
  for (const char* name : {fx::kAvH264AacMp4, fx::kStart3600Ts, fx::kWrapTs}) {
    const std::string f = Fixture(name);
    REQUIRE_FIXTURE(f);
    OpenPaused(f);
    r.positions.clear();
    p.Seek(2700000, {}, false, false);
    EXPECT_EQ(Landed().frame, 2 * fx::kGopSize) << name;
    StopAndDetach(p);
    r = Recorder();
    r.Attach(p);
  }
}

TEST_F(Seeks, AfterTheEndPlayRestartsAtTheFirstPicture) {
  const std::string f = Fixture(fx::kOneKeyMp4);
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(p.Open(f, 0, false)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psEnd); }));
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty() && r.positions.back() == r.duration; }, 5));
  // What the main window's play button does at the end.
  r.positions.clear();
  p.Pause();
  p.Seek(0, {}, false);
  p.Resume();
  ASSERT_TRUE(WaitFor([&] { return r.positions.size() > 10 && r.positions.back() < 2000000; }));
  // A report of the end made just before the seek may still come first. Then it starts
  // again from the first picture, without a jump: positions follow each other in small steps.
  size_t i = 0;
  while (i < r.positions.size() && r.positions[i] == r.duration) i++;
  ASSERT_LT(i, r.positions.size());
  EXPECT_LT(r.positions[i], 100000);
  for (i++; i < r.positions.size(); i++) {
    EXPECT_GT(r.positions[i], r.positions[i - 1]) << i;
    EXPECT_LT(r.positions[i] - r.positions[i - 1], 300000) << i;
  }
}

class RewindAtThePlayTime : public Seeks, public ::testing::WithParamInterface<const char*> {};

// The play time counts from the file's start, whatever its first timestamp.
INSTANTIATE_TEST_SUITE_P(Files, RewindAtThePlayTime,
                         ::testing::Values(fx::kOneKeyMp4, fx::kStart3600Ts),
                         [](const auto& AInfo) { return std::string(AInfo.param).substr(0, 5) == "start" ? "Offset" : "Plain"; });

TEST_P(RewindAtThePlayTime, ShowsAndReportsTheFirstPicture) {
  const std::string f = Fixture(GetParam());
  REQUIRE_FIXTURE(f);
  OpenPaused(f);
  p.RepeatType = TRepeatType::rtRewind;
  p.PlayTime = 1000000;
  r.states.clear();
  p.Resume();
  // Past the end of the play time it pauses and goes back to the start.
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psPause); }));
  ASSERT_TRUE(WaitFor([&] { return !p.Seeking() && !r.positions.empty() && r.positions.back() < 500000; }, 10))
      << "last position " << (r.positions.empty() ? -1 : r.positions.back());
  usleep(300000);
  while (CheckSynchronize(0)) {
  }
  const TShown got = Shown();
  EXPECT_TRUE(p.Paused());
  EXPECT_EQ(got.frame, 0);
  EXPECT_NEAR(double(got.pts), double(first_pts), 1000);
  EXPECT_NEAR(double(r.positions.back()), double(got.pts), 1000);
}

}  // namespace
