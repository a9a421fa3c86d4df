/*
 * Maps each fixture name to a recipe that adds encoder tracks to a muxer, then hands the tracks to
 * WriteAll. Video and Stereo build the default specs from catalog constants; the recipes copy them
 * and change single fields. FixtureNames lists three tables: the fixed recipe list, one recipe per
 * colour card, and plain text files. MakeFixture searches them in a different order: plain files
 * first, then recipes and cards. MakeClip builds the longer benchmark clip with the same defaults,
 * overridden from a TClipSpec.
 */
#include "recipes.h"

#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

#include "../../../tests/common/fixture_catalog.h"
#include "encoder.h"

namespace quenlow::mkfixtures {

namespace fx = quenlow::fixtures;

namespace {

using TTracks = std::vector<std::unique_ptr<TTrack>>;

// The default video track: catalog size, rate, length and GOP, with two B-frames for libx264 and
// none for other codecs.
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

// Both channels carry the same tone at the catalog's left and right peaks; the bit rate is set
// here for lossy codecs.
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

// Starts from Stereo, so the AAC codec and its fast-coder option carry over. Each catalog surround
// entry adds one tone at the shared surround peak.
TAudioSpec Surround() {
  TAudioSpec a = Stereo();
  a.Layout = AV_CHANNEL_LAYOUT_5POINT1_BACK;  // AAC channel configuration 6 (5.1(side) needs a PCE)
  a.Tones.clear();
  for (const auto& t : fx::kSurroundTones) a.Tones.push_back({t.Hz, fx::kSurroundPeak});
  a.BitRate = 384000;
  return a;
}

// One bitmap event per catalog event, all at the same catalog position and size. The palette
// entries follow the index meanings SubtitleBitmap uses.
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
    // bars++ gives the first event one bar and each later event one more, so the events can be
    // told apart.
    ev.Pixels = SubtitleBitmap(ev.Width, ev.Height, bars++);
    ev.Palette = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u};
    s.Events.push_back(std::move(ev));
  }
  return s;
}

// Example 3723004 ms gives 01:02:03,004.
std::string SrtTime(int AMs) {
  char buf[32];
  snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", AMs / 3600000, AMs / 60000 % 60, AMs / 1000 % 60,
           AMs % 1000);
  return buf;
}

// Pairs catalog event times with catalog text lines by index, so kTextSubLines needs at least as
// many entries as kSubEvents.
TTextSubtitleSpec SubRipTrack() {
  TTextSubtitleSpec s;
  s.Codec = AV_CODEC_ID_SUBRIP;
  s.Language = "chi";
  s.Title = "Chinese";
  for (size_t i = 0; i < std::size(fx::kSubEvents); i++)
    s.Events.push_back({fx::kSubEvents[i].StartMs, fx::kSubEvents[i].EndMs, fx::kTextSubLines[i]});
  return s;
}

TTextSubtitleSpec AssTrack() {
  TTextSubtitleSpec s;
  s.Codec = AV_CODEC_ID_ASS;
  s.Language = "eng";
  // Script header with CR LF lines and a 320 x 240 script resolution; the single Default style is
  // the one every event names.
  s.Header =
      "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 320\r\nPlayResY: 240\r\n\r\n"
      "[V4+ Styles]\r\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
      "Style: Default,sans-serif,24,&H0000FFFF,&H00FF0000,&H00000000,&H00000000,0,0,0,0,100,100,"
      "0,0,1,2,0,8,10,10,20,1\r\n\r\n"
      "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
      "Text\r\n";
  for (size_t i = 0; i < std::size(fx::kSubEvents); i++) {
    std::string text = fx::kTextSubLines[i];
    // The third event is replaced by a karaoke line, with {\k40} tags timing each word.
    if (i == 2) text = "{\\k40}三 {\\k40}Three";
    // The event text follows the Matroska ASS block layout: read order (the event index), layer 0,
    // style Default, empty name, zero margins, empty effect, then the text.
    s.Events.push_back({fx::kSubEvents[i].StartMs, fx::kSubEvents[i].EndMs,
                        std::to_string(i) + ",0,Default,,0,0,0,," + text});
  }
  return s;
}

// The SubRip text of the three events (UTF-8, CR LF).
std::string SubRipText() {
  // Entries are numbered from 1; each holds the cue number, the time range and the text, and ends
  // with a blank line.
  std::string t;
  for (size_t i = 0; i < std::size(fx::kSubEvents); i++)
    t += std::to_string(i + 1) + "\r\n" + SrtTime(fx::kSubEvents[i].StartMs) + " --> " +
         SrtTime(fx::kSubEvents[i].EndMs) + "\r\n" + fx::kTextSubLines[i] + "\r\n\r\n";
  return t;
}

// Converts the whole string in one iconv call. UTF-8 never grows when converted to GBK, so twice
// the input plus 16 bytes is room enough. Any failure, including an unopenable converter or an
// unconvertible character, throws; the string is then cut to the bytes written.
std::string ToGbk(const std::string& AUtf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GBK converter");
  std::string out(AUtf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(AUtf8.data());
  size_t inLeft = AUtf8.size(), outLeft = out.size();
  char* o = out.data();
  const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("text not convertible to GBK");
  out.resize(out.size() - outLeft);
  return out;
}

// Files of the set that are not media, written as they are.
const std::map<std::string, std::function<std::string()>>& PlainFiles() {
  // Name to content generator; the external SubRip file is written in GBK rather than UTF-8.
  static const std::map<std::string, std::function<std::string()>> files = {
      {fx::kExtSubSrt, [] { return ToGbk(SubRipText()); }},
  };
  return files;
}

// A GOP one longer than the clip with no B-frames leaves the first picture as the only key frame.
void OneKeyFrame(TMuxer& AMuxer, TTracks& ATracks) {
  TVideoSpec v = Video();
  v.GopSize = v.Frames + 1;
  v.BFrames = 0;
  ATracks.push_back(MakeVideoTrack(AMuxer, v));
  ATracks.push_back(MakeAudioTrack(AMuxer, Stereo()));
}

// The ordinary pictures and sound with every timestamp moved by AStart seconds.
void Offset(TMuxer& AMuxer, TTracks& ATracks, double AStart, const char* AVideo, const char* AAudio) {
  // output_ts_offset is in AV_TIME_BASE units (microseconds); 3600 s becomes 3600000000. Offset
  // serves the three catalog offset files, indexed 0 to 2 by the recipes.
  AMuxer.Context()->output_ts_offset = std::llround(AStart * AV_TIME_BASE);
  ATracks.push_back(MakeVideoTrack(AMuxer, Video(AVideo)));
  ATracks.push_back(MakeAudioTrack(AMuxer, Stereo(AAudio)));
}

// Builds the tracks of one file on its muxer.
using TRecipe = std::function<void(TMuxer&, TTracks&)>;

// Built once on first use. Its order is the order FixtureNames reports, before the colour cards
// and plain files.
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
         // With mpeg4, Video leaves B-frames at 0.
         t.push_back(MakeVideoTrack(m, Video("mpeg4")));
         TAudioSpec a = Stereo("mp2");
         a.BitRate = 192000;
         t.push_back(MakeAudioTrack(m, a));
       }},
      {fx::kAudioPcmWav,
       [](TMuxer& m, TTracks& t) {
         TAudioSpec a = Stereo("pcm_s16le");
         // The bit rate is cleared for the lossless PCM and FLAC tracks.
         a.BitRate = 0;
         t.push_back(MakeAudioTrack(m, a));
       }},
      {fx::kAudioFlac,
       [](TMuxer& m, TTracks& t) {
         TAudioSpec a = Stereo("flac");
         a.BitRate = 0;
         // FLAC gets an explicit 16-bit sample format.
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
      {fx::kSubTextMkv,
       [](TMuxer& m, TTracks& t) {
         t.push_back(MakeVideoTrack(m, Video()));
         t.push_back(MakeAudioTrack(m, Stereo()));
         // Two identical stereo tracks, followed by a SubRip and an ASS text track.
         t.push_back(MakeAudioTrack(m, Stereo()));
         t.push_back(MakeTextSubtitleTrack(m, SubRipTrack()));
         t.push_back(MakeTextSubtitleTrack(m, AssTrack()));
       }},
      {fx::kExtSubMkv, [](TMuxer& m, TTracks& t) { t.push_back(MakeVideoTrack(m, Video())); }},
      {fx::kOneKeyMp4, [](TMuxer& m, TTracks& t) { OneKeyFrame(m, t); }},
      {fx::kOneKeyTs, [](TMuxer& m, TTracks& t) { OneKeyFrame(m, t); }},
      {fx::kStart3600Ts,
       [](TMuxer& m, TTracks& t) { Offset(m, t, fx::kOffsetFiles[0].Start, "libx264", "aac"); }},
      {fx::kStart3600Ps,
       [](TMuxer& m, TTracks& t) { Offset(m, t, fx::kOffsetFiles[1].Start, "mpeg2video", "mp2"); }},
      {fx::kWrapTs,
       [](TMuxer& m, TTracks& t) { Offset(m, t, fx::kOffsetFiles[2].Start, "libx264", "aac"); }},
      {fx::kRotated90Mp4,
       [](TMuxer& m, TTracks& t) {
         // Same as the default file, plus the catalog rotation on the video spec.
         TVideoSpec v = Video();
         v.Rotation = fx::kRotation;
         t.push_back(MakeVideoTrack(m, v));
         t.push_back(MakeAudioTrack(m, Stereo()));
       }},
  };
  return recipes;
}

// The colour cards, each a few still pictures of its range and matrix.
std::vector<std::pair<std::string, TRecipe>> CardRecipes() {
  // Built anew on each call. Each lambda captures its card by value, so it stays valid after the
  // loop.
  std::vector<std::pair<std::string, TRecipe>> out;
  for (const fx::TColourCard& card : fx::kColourCards)
    out.emplace_back(card.Name, [card](TMuxer& m, TTracks& t) {
      TVideoSpec v = Video();
      v.Width = card.Width;
      v.Height = card.Height;
      v.Frames = fx::kColourCardFrames;
      v.BFrames = 0;
      // Card clips draw the card instead of the test picture and use no B-frames.
      v.ColourCard = true;
      // In FFmpeg, AVCOL_RANGE_JPEG means full range and AVCOL_RANGE_MPEG means limited range.
      v.Range = card.Full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
      v.Space = AVColorSpace(card.Space);
      v.CardBt709 = card.Bt709;
      t.push_back(MakeVideoTrack(m, v));
    });
  return out;
}

}  // namespace

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const auto& r : Recipes()) names.push_back(r.first);
  for (const auto& r : CardRecipes()) names.push_back(r.first);
  for (const auto& f : PlainFiles()) names.push_back(f.first);
  return names;
}

void MakeFixture(const std::string& ADir, const std::string& AName) {
  // Plain files are written as text, without a muxer; a name present in both tables would be made
  // as a plain file.
  if (const auto plain = PlainFiles().find(AName); plain != PlainFiles().end()) {
    // The file is written under a .part name and renamed afterwards, so path only ever holds a
    // complete file.
    const std::string path = ADir + "/" + AName, temp = path + ".part";
    {
      // The stream is scoped so it is closed before the rename.
      std::ofstream f(temp, std::ios::binary | std::ios::trunc);
      f << plain->second();
      // flush returns the stream, whose state also reflects a failed insertion above.
      if (!f.flush()) throw std::runtime_error("cannot write " + temp);
    }
    std::filesystem::rename(temp, path);
    return;
  }
  // Copies the static list and appends the cards, then searches linearly by name; an unknown name
  // falls through to the throw.
  auto recipes = Recipes();
  for (auto& r : CardRecipes()) recipes.push_back(std::move(r));
  for (const auto& [name, recipe] : recipes) {
    if (name != AName) continue;
    TMuxer muxer(ADir + "/" + name);
    TTracks tracks;
    // The recipe only creates the tracks; WriteAll then encodes and writes them all to the muxer.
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
  // Example: 60 s at 25 fps gives 1500 pictures.
  v.Frames = ASpec.Seconds * ASpec.Fps;
  // A Gop of 0 or less means one key frame per second, that is, Fps pictures.
  v.GopSize = ASpec.Gop > 0 ? ASpec.Gop : ASpec.Fps;
  v.Threads = ASpec.Threads;
  v.Noise = ASpec.Noise;
  v.Texture = ASpec.Texture;
  v.Preset = ASpec.Preset;
  v.BitRate = static_cast<int64_t>(ASpec.BitRateK) * 1000;
  // With a preset and no Gop, the GOP length is set to 250 instead of one second.
  if (!ASpec.Preset.empty() && ASpec.Gop <= 0) v.GopSize = 250;  // the encoder's default
  TAudioSpec a = Stereo();
  // The sound length follows the same number of seconds as the pictures.
  a.Samples = static_cast<int64_t>(ASpec.Seconds) * fx::kSampleRate;
  TMuxer muxer(AFileName);
  TTracks tracks;
  tracks.push_back(MakeVideoTrack(muxer, v));
  tracks.push_back(MakeAudioTrack(muxer, a));
  WriteAll(muxer, tracks);
}

}  // namespace quenlow::mkfixtures
