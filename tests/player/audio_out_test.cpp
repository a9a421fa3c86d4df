// Audio output captured through SDL's disk driver: volume, mute and the channel choice on the
// 440 Hz fixture (left at 0.5, right at 0.25 of full scale).
#include <cmath>
#include <cstring>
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

// Plays AFile (sound only) into a raw file; that file's name (the caller removes it).
std::string Capture(const std::string& AFile, int volume, bool mute, TChannelChoice channel) {
  char name[] = "/tmp/quenlow-audio-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  HeadlessEnv(name);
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
    EXPECT_TRUE(p.Open(AFile, 0, false)) << p.LastErrMsg();
    EXPECT_TRUE(WaitFor([&] { return last > 1200000; }));
    p.Stop(true);
    while (CheckSynchronize(0)) {
    }
  }
  return name;
}

Peaks PlayAndCapture(int volume, bool mute, TChannelChoice channel) {
  const std::string name = Capture(Fixture("av_h264_aac.mp4"), volume, mute, channel);
  Peaks result = Measure(name);
  remove(name.c_str());
  return result;
}

// Amplitude of the AHz tone in channel AChannel of interleaved stereo S16 (Goertzel), over
// the samples from 0.3 s on.
double ToneAmplitude(const std::vector<int16_t>& AStereo, int AChannel, double AHz) {
  const size_t from = 2 * size_t(0.3 * 44100), n = AStereo.size() / 2 - from / 2;
  const double k = 2 * std::cos(2 * M_PI * AHz / 44100);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; i++) {
    const double s0 = AStereo[from + 2 * i + AChannel] / 32768.0 + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(n);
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

TEST(AudioOut, SurroundIsDownmixedToStereoAndTheChannelChoiceActsOnIt) {
  // 5.1 source: front left 300 Hz, front right 400 Hz (and other tones in the other channels).
  const std::string f = Fixture("surround_51.mkv");
  REQUIRE_FIXTURE(f);
  struct Case {
    const char* what;
    TChannelChoice channel;
    double left_hz, right_hz;  // the front tone each speaker plays; the other one is absent
  } cases[] = {{"stereo", TChannelChoice::ccStereo, 300, 400},
               {"left", TChannelChoice::ccLeft, 300, 300},
               {"right", TChannelChoice::ccRight, 400, 400}};
  for (const auto& c : cases) {
    const std::string name = Capture(f, 128, false, c.channel);
    std::ifstream in(name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    remove(name.c_str());
    std::vector<int16_t> s(bytes.size() / 2);
    memcpy(s.data(), bytes.data(), s.size() * 2);
    ASSERT_GT(s.size(), 2u * 44100u) << c.what;  // a second of stereo at least
    for (int ch = 0; ch < 2; ch++) {
      const double want = ch == 0 ? c.left_hz : c.right_hz;
      const double other = want == 300 ? 400 : 300;
      const double a = ToneAmplitude(s, ch, want), b = ToneAmplitude(s, ch, other);
      EXPECT_GT(a, 0.05) << c.what << " channel " << ch;
      EXPECT_LT(b, a / 20) << c.what << " channel " << ch;
    }
  }
}

}  // namespace
