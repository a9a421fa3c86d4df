// What the host window reports to a playback (size changes, exposes) and how its input is
// routed while the playback owns it. Headless: SDL's dummy video stands in for the window.
#include "../common/fixture_catalog.h"
#include "player/x11_display.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;
namespace fx = quenlow::fixtures;

namespace {

class TCountingHost : public IHostWindow {
 public:
  void FocusHost() override { focused++; }
  void ShowHostCursor() override { cursors++; }
  int focused = 0;
  int cursors = 0;
};

class WindowIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessEnv();
    LoadOrFail(p);
    file = Fixture(fx::kAvH264AacMp4);
    if (!Exists(file)) GTEST_SKIP() << "test media missing: " << file;
    r.Attach(p);
  }
  void TearDown() override {
    p.Stop(true);
    while (CheckSynchronize(0)) {
    }
  }
  std::string file;
  Recorder r;
  TLockablePlayer p;
};

TEST_F(WindowIntegration, AResizeWhilePausedSetsTheSurfaceAndRedrawsAtTheNewSize) {
  ASSERT_TRUE(p.Open(file, 0, true)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psPause); }));
  TVideoState* ivs = p.VideoState();
  // 800 x 300: the 4:3 picture is 400 wide, centred (x 200 .. 600). The left half of the
  // surface's left 400 pixels is background, its right half the picture's left half.
  const TRect probe{0, 0, 400, 300};
  const TRect left_half{0, 0, fx::kWidth / 2, fx::kHeight};
  ASSERT_NE(p.DisplayToActualRect(probe), left_half);  // not laid out like that before
  p.SurfaceResized(800, 300);
  ASSERT_TRUE(WaitFor([&] { return p.DisplayToActualRect(probe) == left_half; }, 10));
  EXPECT_EQ(p.Locked([&] { return ivs->width; }), 800);
  EXPECT_EQ(p.Locked([&] { return ivs->height; }), 300);
  EXPECT_EQ(p.ScreenWidth, 800);
  EXPECT_EQ(p.ScreenHeight, 300);
  // An expose redraws at the same layout; the playback goes on afterwards.
  p.SurfaceExposed();
  p.Resume();
  const size_t seen = r.positions.size();
  ASSERT_TRUE(WaitFor([&] { return r.positions.size() > seen + 5; }));
  EXPECT_EQ(p.DisplayToActualRect(probe), left_half);
}

TEST_F(WindowIntegration, AStormOfResizesEndsAtTheLastSizeWithoutStallingThePictures) {
  ASSERT_TRUE(p.Open(file, 0, false)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  // Far more reports than SDL's event queue holds: they must not crowd out the refresh events.
  for (int i = 0; i < 1000; i++) {
    p.SurfaceResized(200 + i % 300, 150 + i % 200);
    p.SurfaceExposed();
  }
  p.SurfaceResized(640, 480);
  TVideoState* ivs = p.VideoState();
  ASSERT_TRUE(WaitFor([&] { return p.Locked([&] { return ivs->width == 640 && ivs->height == 480; }); }, 10));
  const size_t seen = r.positions.size();
  ASSERT_TRUE(WaitFor([&] { return r.positions.size() > seen + 10; }));
}

TEST_F(WindowIntegration, HostInputIsRoutedOnlyWhileAPlaybackOwnsTheWindow) {
  TCountingHost host;
  struct Case {
    THostInput input;
    bool swallowed;
    int focus;
  } cases[] = {
      {THostInput::hiClose, true, 0},
      {THostInput::hiButtonDown, false, 1},
      {THostInput::hiButtonUp, false, 1},
      {THostInput::hiSetCursor, false, 0},
      {THostInput::hiOther, false, 0},
  };
  // Without a playback nothing is routed.
  p.HijackCursor = false;
  for (const auto& c : cases) EXPECT_FALSE(p.RouteHostInput(c.input, host));
  EXPECT_EQ(host.focused, 0);
  EXPECT_EQ(host.cursors, 0);
  p.HijackCursor = true;

  ASSERT_TRUE(p.Open(file, 0, false)) << p.LastErrMsg();
  for (const auto& c : cases) {
    host.focused = 0;
    EXPECT_EQ(p.RouteHostInput(c.input, host), c.swallowed) << int(c.input);
    EXPECT_EQ(host.focused, c.focus) << int(c.input);
  }
  // The cursor is SDL's while HijackCursor is on; off, the host shows its own.
  EXPECT_EQ(host.cursors, 0);
  p.HijackCursor = false;
  EXPECT_FALSE(p.RouteHostInput(THostInput::hiSetCursor, host));
  EXPECT_EQ(host.cursors, 1);
  // With HijackWndProc off the host keeps its own handling.
  p.HijackWndProc = false;
  host.focused = 0;
  host.cursors = 0;
  for (const auto& c : cases) EXPECT_FALSE(p.RouteHostInput(c.input, host));
  EXPECT_EQ(host.focused, 0);
  EXPECT_EQ(host.cursors, 0);
}

// SDL's X11 driver trusts SDL_WINDOWID: a handle that names no window on $DISPLAY (what a
// Wayland surface gives) ends the process inside SDL. The engine refuses it with a message and
// stays usable.
TEST_F(WindowIntegration, AHandleThatIsNoX11WindowIsRefusedWithAMessage) {
  const char* display = getenv("DISPLAY");
  const std::string saved = display ? display : "";
  struct Case {
    const char* display;  // nullptr: unset
    const char* reason;
  };
  std::vector<Case> cases = {{nullptr, "no X display"}};
  if (display) cases.push_back({display, "is not a window on the X display"});  // under xvfb-run
  for (const Case& c : cases) {
    if (c.display) setenv("DISPLAY", c.display, 1);
    else unsetenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    EXPECT_FALSE(p.Open(file, 0x2, false)) << (c.display ? c.display : "(none)");
    const std::string msg = p.LastErrMsg();
    EXPECT_NE(msg.find("no usable X11 window"), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    EXPECT_EQ(p.VideoState(), nullptr);
    // The engine still plays on the next request.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const size_t seen = r.positions.size();
    ASSERT_TRUE(p.Open(file, 0, false)) << p.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return r.positions.size() > seen; }));
    p.Stop(true);
  }
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

// On sdl12-compat, a window of the player's own on an X server without direct rendering (Xvfb
// here) is drawn by SDL 2's software renderer; a user's choice of renderer stays, and the
// player's choice goes with the next playback that has no such window.
TEST_F(WindowIntegration, Sdl12CompatDrawsItsOwnWindowInSoftwareWhereOpenGLWouldRunOnTheCPU) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  const bool software = p.SDLLoader().IsCompat() && !X11HasDirectRendering();
  const auto env = [](const char* AName) {
    const char* v = getenv(AName);
    return std::string(v ? v : "(unset)");
  };
  struct Case {
    const char* user_driver;  // nullptr: unset
    std::string driver, acceleration;
  };
  const Case cases[] = {
      {nullptr, software ? "software" : "(unset)", software ? "0" : "(unset)"},
      {"opengl", "opengl", "(unset)"},
  };
  for (const Case& c : cases) {
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    if (c.user_driver) setenv("SDL_RENDER_DRIVER", c.user_driver, 1);
    else unsetenv("SDL_RENDER_DRIVER");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const size_t seen = r.positions.size();
    // (SDL now and then cannot open the display of this loaded machine at once: three tries.)
    bool opened = false;
    for (int i = 0; i < 3 && !opened; i++) opened = p.Open(file, 0, false);
    ASSERT_TRUE(opened) << p.LastErrMsg();
    EXPECT_EQ(env("SDL_RENDER_DRIVER"), c.driver);
    EXPECT_EQ(env("SDL_FRAMEBUFFER_ACCELERATION"), c.acceleration);
    // The player's own choice plays (the user's is the user's affair).
    if (!c.user_driver) {
      EXPECT_TRUE(WaitFor([&] { return r.positions.size() > seen + 5; })) << "no pictures with " << c.driver;
    }
    p.Stop(true);
    // Headless next: what the player chose goes, what the user chose stays.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(p.Open(file, 0, true)) << p.LastErrMsg();
    EXPECT_EQ(env("SDL_RENDER_DRIVER"), c.user_driver ? c.user_driver : "(unset)");
    EXPECT_EQ(env("SDL_FRAMEBUFFER_ACCELERATION"), "(unset)");
    p.Stop(true);
  }
  unsetenv("SDL_RENDER_DRIVER");
}

}  // namespace
