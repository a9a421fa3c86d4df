#include "recipes.h"

#include <functional>
#include <map>
#include <stdexcept>

#include "../../../tests/common/fixture_catalog.h"
#include "encoder.h"

namespace quenlow::mkfixtures {

namespace fx = quenlow::fixtures;

namespace {

using TTracks = std::vector<std::unique_ptr<TTrack>>;

TVideoSpec Video(const char* ACodec = "libx264") {
  TVideoSpec v;
  v.Codec = ACodec;
  v.Width = fx::kWidth;
  v.Height = fx::kHeight;
  v.Fps = fx::kFps;
  v.Frames = fx::kFrames;
  v.GopSize = fx::kGopSize;
  v.BFrames = v.Codec == "libx264" ? 2 : 0;
  return v;
}

TAudioSpec Stereo(const char* ACodec = "aac") {
  TAudioSpec a;
  a.Codec = ACodec;
  a.SampleRate = fx::kSampleRate;
  a.Layout = AV_CHANNEL_LAYOUT_STEREO;
  a.Samples = fx::kSamples;
  a.Tones = {{fx::kToneHz, fx::kLeftPeak}, {fx::kToneHz, fx::kRightPeak}};
  a.BitRate = 128000;
  // The default (two-loop) AAC coder overshoots a pure tone's peak by up to 7% at 128 kb/s;
  // the fast coder keeps it within 0.1% (and is faster).
  if (a.Codec == "aac") a.Options = {{"aac_coder", "fast"}};
  return a;
}

TAudioSpec Surround() {
  TAudioSpec a = Stereo();
  a.Layout = AV_CHANNEL_LAYOUT_5POINT1_BACK;  // AAC channel configuration 6 (5.1(side) needs a PCE)
  a.Tones.clear();
  for (const auto& t : fx::kSurroundTones) a.Tones.push_back({t.Hz, fx::kSurroundPeak});
  a.BitRate = 384000;
  return a;
}

TSubtitleSpec DvdSubtitles() {
  TSubtitleSpec s;
  s.Codec = "dvdsub";
  s.VideoWidth = fx::kWidth;
  s.VideoHeight = fx::kHeight;
  int bars = 1;
  for (const auto& e : fx::kSubEvents) {
    TSubtitleEvent ev;
    ev.StartMs = e.StartMs;
    ev.EndMs = e.EndMs;
    ev.X = fx::kSubX;
    ev.Y = fx::kSubY;
    ev.Width = fx::kSubWidth;
    ev.Height = fx::kSubHeight;
    ev.Pixels = SubtitleBitmap(ev.Width, ev.Height, bars++);
    ev.Palette = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u};
    s.Events.push_back(std::move(ev));
  }
  return s;
}

void OneKeyFrame(TMuxer& AMuxer, TTracks& ATracks) {
  TVideoSpec v = Video();
  v.GopSize = v.Frames + 1;
  v.BFrames = 0;
  ATracks.push_back(MakeVideoTrack(AMuxer, v));
  ATracks.push_back(MakeAudioTrack(AMuxer, Stereo()));
}

// Builds the tracks of one file on its muxer.
using TRecipe = std::function<void(TMuxer&, TTracks&)>;

const std::vector<std::pair<std::string, TRecipe>>& Recipes() {
  static const std::vector<std::pair<std::string, TRecipe>> recipes = {
      {fx::kAvH264AacMp4,
       [](TMuxer& m, TTracks& t) {
         t.push_back(MakeVideoTrack(m, Video()));
         t.push_back(MakeAudioTrack(m, Stereo()));
       }},
      {fx::kAvH264AacMkv,
       [](TMuxer& m, TTracks& t) {
         t.push_back(MakeVideoTrack(m, Video()));
         t.push_back(MakeAudioTrack(m, Stereo()));
       }},
      {fx::kAvMpeg4Mp2Mkv,
       [](TMuxer& m, TTracks& t) {
         t.push_back(MakeVideoTrack(m, Video("mpeg4")));
         TAudioSpec a = Stereo("mp2");
         a.BitRate = 192000;
         t.push_back(MakeAudioTrack(m, a));
       }},
      {fx::kAudioPcmWav,
       [](TMuxer& m, TTracks& t) {
         TAudioSpec a = Stereo("pcm_s16le");
         a.BitRate = 0;
         t.push_back(MakeAudioTrack(m, a));
       }},
      {fx::kAudioFlac,
       [](TMuxer& m, TTracks& t) {
         TAudioSpec a = Stereo("flac");
         a.BitRate = 0;
         a.SampleFmt = AV_SAMPLE_FMT_S16;
         t.push_back(MakeAudioTrack(m, a));
       }},
      {fx::kAudioAacM4a, [](TMuxer& m, TTracks& t) { t.push_back(MakeAudioTrack(m, Stereo())); }},
      {fx::kSubDvdsubMkv,
       [](TMuxer& m, TTracks& t) {
         t.push_back(MakeVideoTrack(m, Video()));
         t.push_back(MakeAudioTrack(m, Stereo()));
         t.push_back(MakeSubtitleTrack(m, DvdSubtitles()));
       }},
      {fx::kOddMkv,
       [](TMuxer& m, TTracks& t) {
         TVideoSpec v = Video();
         v.Width = fx::kOddWidth;
         v.Height = fx::kOddHeight;
         v.PixFmt = AV_PIX_FMT_YUV444P;  // 4:2:0 H.264 cannot have odd sizes
         t.push_back(MakeVideoTrack(m, v));
         t.push_back(MakeAudioTrack(m, Stereo()));
       }},
      {fx::kSizeChangeMkv,
       [](TMuxer& m, TTracks& t) {
         TVideoSpec v = Video();
         v.BFrames = 0;  // two encoders in a row: decoding order must equal display order
         v.ChangeFrame = fx::kSizeChangeFrame;
         v.Width2 = fx::kChangedWidth;
         v.Height2 = fx::kChangedHeight;
         t.push_back(MakeVideoTrack(m, v));
         t.push_back(MakeAudioTrack(m, Stereo()));
       }},
      {fx::kSurroundMkv,
       [](TMuxer& m, TTracks& t) {
         t.push_back(MakeVideoTrack(m, Video()));
         t.push_back(MakeAudioTrack(m, Surround()));
       }},
      {fx::kOneKeyMp4, [](TMuxer& m, TTracks& t) { OneKeyFrame(m, t); }},
      {fx::kOneKeyTs, [](TMuxer& m, TTracks& t) { OneKeyFrame(m, t); }},
      {fx::kRotated90Mp4,
       [](TMuxer& m, TTracks& t) {
         TVideoSpec v = Video();
         v.Rotation = fx::kRotation;
         t.push_back(MakeVideoTrack(m, v));
         t.push_back(MakeAudioTrack(m, Stereo()));
       }},
  };
  return recipes;
}

}  // namespace

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const auto& r : Recipes()) names.push_back(r.first);
  return names;
}

void MakeFixture(const std::string& ADir, const std::string& AName) {
  for (const auto& [name, recipe] : Recipes()) {
    if (name != AName) continue;
    TMuxer muxer(ADir + "/" + name);
    TTracks tracks;
    recipe(muxer, tracks);
    WriteAll(muxer, tracks);
    return;
  }
  throw std::runtime_error("no fixture named " + AName);
}

void MakeClip(const std::string& AFileName, const TClipSpec& ASpec) {
  TVideoSpec v = Video();
  v.Width = ASpec.Width;
  v.Height = ASpec.Height;
  v.Fps = ASpec.Fps;
  v.Frames = ASpec.Seconds * ASpec.Fps;
  v.GopSize = ASpec.Gop > 0 ? ASpec.Gop : ASpec.Fps;
  v.Threads = ASpec.Threads;
  v.Noise = ASpec.Noise;
  TAudioSpec a = Stereo();
  a.Samples = static_cast<int64_t>(ASpec.Seconds) * fx::kSampleRate;
  TMuxer muxer(AFileName);
  TTracks tracks;
  tracks.push_back(MakeVideoTrack(muxer, v));
  tracks.push_back(MakeAudioTrack(muxer, a));
  WriteAll(muxer, tracks);
}

}  // namespace quenlow::mkfixtures
