// Audio output captured through SDL's disk driver: volume, mute and the channel choice on the
// 440 Hz fixture (left at 0.5, right at 0.25 of full scale).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "player/channel_hook.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;

namespace {

struct Peaks {
  int left = 0, right = 0;
  size_t frames = 0;
};

Peaks Measure(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  Peaks p;
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
  p.frames = bytes.size() / 4;
  for (size_t i = 0; i < p.frames; i++) {
    p.left = std::max(p.left, std::abs(int(s[2 * i])));
    p.right = std::max(p.right, std::abs(int(s[2 * i + 1])));
  }
  return p;
}

Peaks PlayAndCapture(int volume, bool mute, TChannelChoice channel) {
  char name[] = "/tmp/quenlow-audio-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  HeadlessEnv(name);
  Peaks result;
  {
    TRODododi p;
    LoadOrFail(p);
    p.DisableVideo = true;
    p.AudioVolume = volume;
    p.Mute = mute;
    if (channel != TChannelChoice::ccStereo) {
      p.AudioHook = true;
      p.OnAudioHook = [channel](TCustomPlayer*, int64_t, uint8_t* s, int n, int, int ch) {
        ApplyChannelChoice(channel, s, n, ch);
      };
    }
    int64_t last = 0;
    p.OnPosition = [&](TCustomPlayer*, int64_t pos) { last = pos; };
    EXPECT_TRUE(p.Open(Fixture("av_h264_aac.mp4"), 0, false)) << p.LastErrMsg();
    EXPECT_TRUE(WaitFor([&] { return last > 1200000; }));
    p.Stop(true);
    while (CheckSynchronize(0)) {
    }
  }
  result = Measure(name);
  remove(name);
  return result;
}

TEST(AudioOut, VolumeMuteAndChannelChoice) {
  REQUIRE_FIXTURE(Fixture("av_h264_aac.mp4"));
  const int full_l = int(0.5 * 32767), full_r = int(0.25 * 32767);
  struct Case {
    const char* what;
    int volume;
    bool mute;
    TChannelChoice channel;
    int left, right;  // expected peaks (0 = silence)
  } cases[] = {
      {"volume 128", 128, false, TChannelChoice::ccStereo, full_l, full_r},
      {"volume 64", 64, false, TChannelChoice::ccStereo, full_l / 2, full_r / 2},
      {"volume 0", 0, false, TChannelChoice::ccStereo, 0, 0},
      {"mute", 128, true, TChannelChoice::ccStereo, 0, 0},
      {"left", 128, false, TChannelChoice::ccLeft, full_l, full_l},
      {"right", 128, false, TChannelChoice::ccRight, full_r, full_r},
  };
  for (const auto& c : cases) {
    Peaks got = PlayAndCapture(c.volume, c.mute, c.channel);
    // At least a second of output was written, so silence below is a real result.
    ASSERT_GT(got.frames, 44100u) << c.what;
    EXPECT_NEAR(got.left, c.left, c.left * 0.05 + 2) << c.what;
    EXPECT_NEAR(got.right, c.right, c.right * 0.05 + 2) << c.what;
  }
}

}  // namespace
