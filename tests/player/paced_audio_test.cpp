// The wall-clock paced audio device (loads and unloads SDL, so it runs with the engine's
// tests): it mixes exactly as SDL does, while unpaused it feeds the callback silence-filled
// buffers of the opened size, and its audio lock keeps the callback out.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "mediart/libsdl.h"
#include "player/paced_audio.h"

using namespace quenlow;

namespace {

struct TSeen {
  std::mutex lock;
  std::condition_variable cond;
  int calls = 0;
  int len = 0;
  bool silent = true;
};

void SDLCALL Count(void* AUser, Uint8* AStream, int ALen) {
  auto* seen = static_cast<TSeen*>(AUser);
  std::lock_guard<std::mutex> l(seen->lock);
  for (int i = 0; i < ALen; i++)
    if (AStream[i] != 0) seen->silent = false;
  // Written over, so a buffer handed out again unfilled would not be silent.
  std::memset(AStream, 0x55, size_t(ALen));
  seen->len = ALen;
  seen->calls++;
  seen->cond.notify_all();
}

void SDLCALL Silence(void*, Uint8* AStream, int ALen) { std::memset(AStream, 0, size_t(ALen)); }

}  // namespace

TEST(PacedAudio, MixesAsSdlAndFeedsTheCallback) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TSDLLoader sdl;
  ASSERT_TRUE(sdl.Load("", CSDLLibFile)) << sdl.LastErrMsg();
  ASSERT_EQ(sdl.SDL_Init(SDL_INIT_AUDIO | SDL_INIT_NOPARACHUTE), 0) << sdl.SDL_GetError();
  // SDL mixes in the format of its open device: open it in the engine's format.
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Silence;
  ASSERT_EQ(sdl.SDL_OpenAudio(&want, nullptr), 0) << sdl.SDL_GetError();
  const auto sdlMix = sdl.SDL_MixAudio;
  const auto sdlClose = sdl.SDL_CloseAudio;
  paced_audio::Install(sdl);
  ASSERT_NE(sdl.SDL_MixAudio, sdlMix);

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int volume : {0, 1, 64, 127, 128, 200}) {
    std::vector<Sint16> src(4096), a(4096);
    for (auto& s : src) s = Sint16(sample(rng));
    for (auto& s : a) s = Sint16(sample(rng));
    std::vector<Sint16> b = a;
    const Uint32 bytes = Uint32(src.size() * sizeof(Sint16));
    sdlMix(reinterpret_cast<Uint8*>(a.data()), reinterpret_cast<const Uint8*>(src.data()), bytes,
           volume);
    sdl.SDL_MixAudio(reinterpret_cast<Uint8*>(b.data()),
                     reinterpret_cast<const Uint8*>(src.data()), bytes, volume);
    EXPECT_EQ(a, b) << "volume " << volume;
  }
  sdlClose();

  TSeen seen;
  want.callback = Count;
  want.userdata = &seen;
  SDL_AudioSpec got{};
  ASSERT_EQ(sdl.SDL_OpenAudio(&want, &got), 0);
  EXPECT_EQ(got.size, 1024u * 2 * 2);
  EXPECT_EQ(got.freq, 44100);
  EXPECT_EQ(sdl.SDL_OpenAudio(&want, nullptr), -1) << "one device at a time";
  sdl.SDL_PauseAudio(0);
  {
    std::unique_lock<std::mutex> l(seen.lock);
    ASSERT_TRUE(seen.cond.wait_for(l, std::chrono::seconds(20), [&] { return seen.calls >= 4; }))
        << "the callback was not called";
    EXPECT_EQ(seen.len, int(got.size));
    EXPECT_TRUE(seen.silent) << "every buffer starts as silence";
  }
  // The audio lock keeps the callback out while the engine holds it (the calls above show it
  // runs otherwise, and it runs again once the lock is released).
  sdl.SDL_LockAudio();
  int held;
  {
    std::lock_guard<std::mutex> l(seen.lock);
    held = seen.calls;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // six buffers' time
  {
    std::lock_guard<std::mutex> l(seen.lock);
    EXPECT_LE(seen.calls, held + 1) << "the callback ran while the audio lock was held";
  }
  sdl.SDL_UnlockAudio();
  {
    std::unique_lock<std::mutex> l(seen.lock);
    EXPECT_TRUE(seen.cond.wait_for(l, std::chrono::seconds(20),
                                   [&] { return seen.calls >= held + 3; }));
  }
  sdl.SDL_CloseAudio();
  // Closed: the device can be opened again.
  ASSERT_EQ(sdl.SDL_OpenAudio(&want, nullptr), 0);
  sdl.SDL_CloseAudio();
  sdl.SDL_Quit();
}
