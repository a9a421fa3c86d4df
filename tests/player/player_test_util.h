// Headless playback helpers: SDL dummy video at 32 bpp, dummy or disk audio, events recorded
// on the main thread, waits bounded by a generous limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/player.h"

namespace quenlow::test {

// The player with its data lock reachable. The event-loop thread changes the playback's
// display fields (surface size, spectrogram) holding it; a test reads them under it.
struct TLockablePlayer : TRODododi {
  template <class F>
  auto Locked(F&& f) {
    LockData(INFINITE);
    struct Unlock {
      TLockablePlayer* p;
      ~Unlock() { p->UnlockData(); }
    } unlock{this};
    return f();
  }
};

inline std::string Fixture(const std::string& name) {
  return std::string(QUENLOW_FIXTURE_DIR) + "/" + name;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

#define REQUIRE_FIXTURE(path) \
  if (!::quenlow::test::Exists(path)) GTEST_SKIP() << "test media missing: " << (path)

struct Recorder {
  std::vector<TPlayState> states;
  std::vector<int64_t> positions;
  int64_t duration = -2;
  int width = 0, height = 0;

  void Attach(TCustomPlayer& p) {
    p.OnFileOpen = [this](TCustomPlayer*, int64_t d, int w, int h, int&, int&) {
      duration = d;
      width = w;
      height = h;
    };
    p.OnState = [this](TCustomPlayer*, TPlayState s) { states.push_back(s); };
    p.OnPosition = [this](TCustomPlayer*, int64_t pos) { positions.push_back(pos); };
  }
  bool Saw(TPlayState s) const {
    for (auto x : states)
      if (x == s) return true;
    return false;
  }
};

// Serves the main-thread queue until APred holds or ASeconds pass; true when it held.
inline bool WaitFor(const std::function<bool()>& APred, double ASeconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ASeconds);
  while (!APred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CheckSynchronize(10);
  }
  return true;
}

inline void HeadlessEnv(const std::string& AAudioFile = "") {
  SaveAndMaskFPExceptions();
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (AAudioFile.empty()) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", AAudioFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "23", 1);
  }
}

inline void LoadOrFail(TCustomPlayer& p) {
  ASSERT_TRUE(p.LoadAVLib("", true)) << p.LastErrMsg();
}

// A test's tear-down: the playback stopped, the calls it queued for the main thread run, and
// the recorder's handlers taken off.
inline void StopAndDetach(TCustomPlayer& p) {
  p.Stop(true);
  while (CheckSynchronize(0)) {
  }
  p.OnFileOpen = nullptr;
  p.OnPosition = nullptr;
  p.OnState = nullptr;
}

}  // namespace quenlow::test
