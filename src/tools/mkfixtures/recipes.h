// The fixture set and the benchmark clip: which streams each file holds.
#pragma once

#include <string>
#include <vector>

namespace quenlow::mkfixtures {

// The file names of the default set, in the order they are made.
std::vector<std::string> FixtureNames();

// Makes one file of the set (AName as in FixtureNames) as ADir/AName.
void MakeFixture(const std::string& ADir, const std::string& AName);

// A longer H.264 + AAC clip of the same picture and sound for benchmarks.
struct TClipSpec {
  int Width = 1280;
  int Height = 720;
  int Seconds = 60;
  int Fps = 25;
  int Threads = 0;  // encoder threads, 0: automatic
  int Noise = 0;    // luma noise amplitude, 0: none
  int Gop = 0;      // pictures from one key frame to the next, 0: one second
  bool Texture = false;  // the textured pan (DrawTexture) instead of the bars
  std::string Preset;    // x264 preset with the encoder's defaults; empty: the fixtures' settings
  int BitRateK = 0;      // average bit rate in kb/s (with Preset); 0: constant quality
};
void MakeClip(const std::string& AFileName, const TClipSpec& ASpec);

}  // namespace quenlow::mkfixtures
