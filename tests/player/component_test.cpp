// The component without a playback, and failing opens.
#include <stdexcept>

#include "../common/fixture_catalog.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;
namespace fixtures = quenlow::fixtures;

TEST(Component, OpenWithoutLibrariesRecordsTheReason) {
  TRODododi p;
  EXPECT_FALSE(p.Open("whatever.mp4", 0, false));
  EXPECT_EQ(p.LastErrMsg(), "libav not loaded.");
  EXPECT_FALSE(p.opt_default("probesize", "100"));
}

TEST(Component, ControlsWithoutPlaybackDoNothing) {
  HeadlessEnv();
  TRODododi p;
  LoadOrFail(p);
  // The ring does carry items pushed to it ...
  p.PlayEvent().PushEvent(TEventItem{TEventType::etPosition, 1, TPlayState::psStop});
  ASSERT_EQ(p.PlayEvent().PopupEvent().EventType, TEventType::etPosition);
  // ... but no control raises one without a playback.
  p.OnState = [](TCustomPlayer*, TPlayState) {};
  p.Pause();
  p.Resume();
  p.TogglePause();
  p.StepToNextFrame();
  p.Seek(1000000, {}, true);
  p.SeekRelative(1.0, {}, true);
  p.Seek(AV_NOPTS_VALUE, {}, true);
  EXPECT_EQ(p.PlayEvent().PopupEvent().EventType, TEventType::etNone);
  EXPECT_TRUE(p.Paused());
  EXPECT_EQ(p.CurrentPTS(), -1);
  EXPECT_EQ(p.PlayState(), TPlayState::psStop);
  EXPECT_EQ(p.AudioStreamIndex(), -1);
  EXPECT_EQ(p.DisplayToActualRect(TRect{0, 0, 10, 10}), TRect{});
}

TEST(Component, PropertyWritesValidate) {
  HeadlessEnv();
  TRODododi p;
  LoadOrFail(p);
  try {
    p.SetFrameWidth(7);
    FAIL() << "odd width accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Frame size must be a multiple of 2");
  }
  EXPECT_NO_THROW(p.SetFrameWidth(0));
  EXPECT_THROW(p.SetForceFrameRate("fast"), std::runtime_error);
  EXPECT_NO_THROW(p.SetForceFrameRate("25"));
  try {
    p.SetForceFormat("no-such-format");
    FAIL() << "unknown format accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown input format: no-such-format");
  }
}

TEST(Component, OpenOfAMissingFileFailsWithTheFileName) {
  HeadlessEnv();
  TRODododi p;
  LoadOrFail(p);
  Recorder r;
  r.Attach(p);
  EXPECT_FALSE(p.Open("/nonexistent/quenlow.mp4", 0, false));
  EXPECT_NE(p.LastErrMsg().find("/nonexistent/quenlow.mp4"), std::string::npos) << p.LastErrMsg();
  EXPECT_EQ(p.VideoState(), nullptr);
  // A later open of the same player works the same way (SDL was shut down cleanly).
  EXPECT_FALSE(p.Open("/nonexistent/quenlow2.mp4", 0, false));
  EXPECT_NE(p.LastErrMsg().find("quenlow2"), std::string::npos);
  // The message stays until a new error is recorded: a good open does not clear it.
  const std::string file = Fixture(fixtures::kAvH264AacMp4);
  if (!Exists(file)) GTEST_SKIP() << "test media missing: " << file;
  ASSERT_TRUE(p.Open(file, 0, false));
  EXPECT_NE(p.LastErrMsg().find("quenlow2"), std::string::npos);
  p.Stop(true);
}

// The driver properties name SDL's drivers for the next open; a driver that cannot open a
// device here (no sound card) costs the sound, not the playback.
TEST(Component, AudioDriverPropertyChoosesSdlsDriver) {
  HeadlessEnv();
  TRODododi p;
  LoadOrFail(p);
  const std::string file = Fixture(fixtures::kAvH264AacMp4);
  if (!Exists(file)) GTEST_SKIP() << "test media missing: " << file;
  Recorder r;
  r.Attach(p);
  p.AudioDriver = TAudioDriver::adWaveOut;
  ASSERT_TRUE(p.Open(file, 0, false)) << p.LastErrMsg();
  EXPECT_STREQ(getenv("SDL_AUDIODRIVER"), "alsa");
  ASSERT_TRUE(WaitFor([&] { return r.positions.size() > 3; }));
  p.Stop(true);
  // The default leaves the environment's choice alone.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  p.AudioDriver = TAudioDriver::adDefault;
  ASSERT_TRUE(p.Open(file, 0, false)) << p.LastErrMsg();
  EXPECT_STREQ(getenv("SDL_AUDIODRIVER"), "dummy");
  p.Stop(true);
  while (CheckSynchronize(0)) {
  }
}
