// Headless playback of text subtitles: embedded tracks and files beside the video drawn into
// the picture while their events are shown, the list and the selection, the encodings of
// subtitle files, and stream switches during playback.
#include <iconv.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <tuple>

#include "../common/fixture_catalog.h"
#include "mediart/fflog.h"
#include "player/subtitle_source.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;
namespace fx = quenlow::fixtures;
namespace fs = std::filesystem;

namespace {

struct TPicture {
  std::vector<uint8_t> planes;
  int w = 0, h = 0;
  int64_t pts = -1;
};

// Luma samples that differ between two pictures of the same size in rows [y0, y1).
int Differing(const TPicture& a, const TPicture& b, int y0, int y1) {
  if (a.w != b.w || a.h != b.h || a.planes.size() != b.planes.size()) return -1;
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = 0; x < a.w; x++) n += a.planes[size_t(y) * a.w + x] != b.planes[size_t(y) * a.w + x];
  return n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Recode(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 4 + 16, '\0');
  char* i = const_cast<char*>(in.data());
  char* o = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, &i, &il, &o, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

class Subtitles : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessEnv();
    LoadOrFail(p);
  }
  void TearDown() override {
    p.Stop(true);
    while (CheckSynchronize(0)) {
    }
    if (!dir.empty()) fs::remove_all(dir);
  }
  TPicture Current() {
    TPicture pic;
    p.CurrentFramePlanes(pic.planes, pic.w, pic.h, pic.pts);
    return pic;
  }
  // Plays on from the paused position to AUs (later) and pauses there; the picture shown then.
  // (Playing on, not seeking: a seek may land on a key frame.)
  TPicture PausedAt(int64_t AUs) {
    p.Resume();
    EXPECT_TRUE(WaitFor([&] { return p.CurrentPTS() >= AUs; }, 20)) << AUs;
    p.Pause();
    // Paused once the picture stays.
    TPicture pic = Current();
    for (int stable = 0; stable < 10; CheckSynchronize(20)) {
      const TPicture now = Current();
      stable = now.pts == pic.pts ? stable + 1 : 0;
      pic = now;
    }
    return pic;
  }
  // The paused picture drawn again (SurfaceExposed), as it is then: once a redraw asked for
  // after the caller's change has been carried out.
  TPicture Redrawn() {
    const uint64_t drawn = p.ExposesDrawn();
    p.SurfaceExposed();
    EXPECT_TRUE(WaitFor([&] { return p.ExposesDrawn() > drawn; }, 10));
    return Current();
  }
  // The paused picture with subtitle AIndex selected, and with none. The player draws the
  // paused picture again by itself: at the change, and when a track's events come through its
  // decoder thread later (waited for up to 1 s).
  std::pair<TPicture, TPicture> WithAndWithout(int AIndex) {
    EXPECT_TRUE(p.SelectSubtitle(-1));
    const TPicture without = Redrawn();
    EXPECT_TRUE(p.SelectSubtitle(AIndex));
    TPicture with;
    WaitFor([&] {
      with = Current();
      return Differing(with, without, 0, with.h) != 0;
    }, 1);
    EXPECT_EQ(with.pts, without.pts);
    return {with, without};
  }
  std::string TempDir() {
    char tmpl[] = "/tmp/quenlow-subs-XXXXXX";
    dir = mkdtemp(tmpl);
    return dir;
  }
  TLockablePlayer p;
  std::string dir;
};

}  // namespace

TEST_F(Subtitles, EmbeddedTextTracksAreDrawnWhileTheirEventIsShown) {
  const std::string f = Fixture(fx::kSubTextMkv);
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(p.Open(f, 0, true)) << p.LastErrMsg();
  const auto subs = p.Subtitles();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].Kind, TSubtitleKind::skTrack);
  EXPECT_EQ(subs[0].StreamIndex, 3);
  EXPECT_EQ(subs[0].Name, "Chinese [chi] (subrip)");
  EXPECT_EQ(subs[1].StreamIndex, 4);
  EXPECT_EQ(p.SubtitleIndex(), 0);  // the first is shown
  EXPECT_EQ(p.SubtitleStreamIndex(), 3);
  const int half = fx::kHeight / 2;
  struct Case {
    int64_t at_us;
    bool shown;  // an event of each track is shown
  } cases[] = {{800000, true}, {1650000, false}, {2500000, true}, {4700000, false}};
  for (const Case& c : cases) {
    PausedAt(c.at_us);
    for (int track = 0; track < 2; track++) {
      const auto [with, without] = WithAndWithout(track);
      // SubRip in the default style at the bottom; ASS with \an8 at the top, under the
      // frame-number rows.
      const bool bottom = c.shown && track == 0, top = c.shown && track == 1;
      EXPECT_EQ(Differing(with, without, 0, fx::kBandHeight), 0);
      EXPECT_EQ(Differing(with, without, half, fx::kHeight) > 100, bottom)
          << c.at_us << " track " << track;
      EXPECT_EQ(Differing(with, without, fx::kBandHeight, half) > 100, top)
          << c.at_us << " track " << track;
    }
  }
}

TEST_F(Subtitles, SelectionMovesBetweenTracksFilesAndNone) {
  const std::string f = Fixture(fx::kSubTextMkv);
  REQUIRE_FIXTURE(f);
  p.SubtitleFiles = {Fixture(fx::kExtSubSrt)};
  p.ShowSubtitles = false;
  ASSERT_TRUE(p.Open(f, 0, true)) << p.LastErrMsg();
  p.SubtitleFiles.clear();
  p.ShowSubtitles = true;
  ASSERT_EQ(p.Subtitles().size(), 3u);
  EXPECT_EQ(p.Subtitles()[0].Kind, TSubtitleKind::skFile);
  EXPECT_EQ(p.Subtitles()[0].Name, fx::kExtSubSrt);
  EXPECT_EQ(p.SubtitleIndex(), -1);
  EXPECT_EQ(p.SubtitleStreamIndex(), -1);
  struct Step {
    int select;
    bool ok;
    int index, stream;
  } steps[] = {
      {2, true, 2, 4},  {0, true, 0, -1}, {1, true, 1, 3},  {1, true, 1, 3},
      {3, false, 1, 3}, {-2, false, 1, 3}, {-1, true, -1, -1},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(p.SelectSubtitle(s.select), s.ok) << s.select;
    EXPECT_EQ(p.SubtitleIndex(), s.index) << s.select;
    EXPECT_EQ(p.SubtitleStreamIndex(), s.stream) << s.select;
  }
  // A stream chosen by its index selects its entry of the list.
  p.SetSubtitleStreamIndex(4);
  EXPECT_EQ(p.SubtitleIndex(), 2);
  // The file's events are drawn (at the bottom, in the decoders' default style).
  PausedAt(800000);
  const auto [with, without] = WithAndWithout(0);
  EXPECT_GT(Differing(with, without, fx::kHeight / 2, fx::kHeight), 100);
}

TEST_F(Subtitles, FilesBesideTheVideoInEachEncodingAreFoundAndBadOnesSkipped) {
  const std::string gbk_file = Fixture(fx::kExtSubSrt);
  REQUIRE_FIXTURE(gbk_file);
  const std::string d = TempDir();
  fs::copy_file(Fixture(fx::kExtSubMkv), d + "/clip.mkv");
  const std::string gbk = ReadFile(gbk_file);
  const std::string utf8 = Recode(gbk, "GBK", "UTF-8");
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"clip.srt", utf8},
      {"clip.bom.srt", "\xEF\xBB\xBF" + utf8},
      {"clip.le.srt", "\xFF\xFE" + Recode(utf8, "UTF-8", "UTF-16LE")},
      {"clip.be.srt", "\xFE\xFF" + Recode(utf8, "UTF-8", "UTF-16BE")},
      {"clip.zh.srt", gbk},
      {"clip.bad.srt", Recode(utf8, "UTF-8", "UTF-16LE")},  // UTF-16 without its mark
      {"clip.txt", utf8},                                   // not a subtitle file name
      {"other.srt", utf8},                                  // found through a search name
      {"clip.big.srt", utf8 + std::string(kMaxSubtitleFileBytes, '\n')},  // too large
  };
  for (const auto& f : files) std::ofstream(d + "/" + f.name, std::ios::binary) << f.bytes;
  std::mutex lock;
  std::vector<std::string> warnings;
  FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    std::lock_guard<std::mutex> l(lock);
    if (level <= TLogLevel::llWarning) warnings.push_back(msg);
  });
  p.SubtitleSearchNames = {d + "/other"};
  const bool opened = p.Open(d + "/clip.mkv", 0, true);
  FFLogger().SetOnLog({});
  ASSERT_TRUE(opened) << p.LastErrMsg();
  std::vector<std::string> names;
  for (const auto& s : p.Subtitles()) names.push_back(s.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"clip.srt", "clip.be.srt", "clip.bom.srt",
                                             "clip.le.srt", "clip.zh.srt", "other.srt"}));
  {
    std::lock_guard<std::mutex> l(lock);
    bool reported = false, big = false;
    for (const auto& w : warnings) {
      reported |= w.find("clip.bad.srt") != std::string::npos;
      big |= w.find("subtitle file skipped") == 0 && w.find("clip.big.srt: larger than") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_TRUE(big);
  }
  // Each one draws the same event while it is shown, and nothing after it.
  PausedAt(800000);
  TPicture first;
  for (int i = 0; i < 5; i++) {
    const auto [with, without] = WithAndWithout(i);
    EXPECT_GT(Differing(with, without, fx::kHeight / 2, fx::kHeight), 100) << names[i];
    if (i == 0) first = with;
    else EXPECT_EQ(Differing(with, first, 0, with.h), 0) << names[i];
  }
  PausedAt(1650000);
  const auto [with, without] = WithAndWithout(0);
  EXPECT_EQ(Differing(with, without, 0, with.h), 0);
}

// A subtitle file's times count from the start of a video whose timestamps start at 3600 s.
TEST_F(Subtitles, AFilesEventsAreTimedFromTheStartOfAVideoStartingFarFromZero) {
  const std::string srt = Fixture(fx::kExtSubSrt);
  REQUIRE_FIXTURE(srt);
  REQUIRE_FIXTURE(Fixture(fx::kStart3600Ts));
  const std::string d = TempDir();
  fs::copy_file(Fixture(fx::kStart3600Ts), d + "/clip.ts");
  fs::copy_file(srt, d + "/clip.srt");
  ASSERT_TRUE(p.Open(d + "/clip.ts", 0, true)) << p.LastErrMsg();
  ASSERT_EQ(p.Subtitles().size(), 1u);
  PausedAt(800000);  // within the first event (0.5 s to 1.5 s)
  auto [with, without] = WithAndWithout(0);
  EXPECT_GT(Differing(with, without, fx::kHeight / 2, fx::kHeight), 100);
  PausedAt(1650000);  // after it
  std::tie(with, without) = WithAndWithout(0);
  EXPECT_EQ(Differing(with, without, 0, with.h), 0);
}

TEST_F(Subtitles, SwitchingAudioAndSubtitleStreamsDuringPlayback) {
  const std::string f = Fixture(fx::kSubTextMkv);
  REQUIRE_FIXTURE(f);
  p.RepeatType = TRepeatType::rtLoop;
  ASSERT_TRUE(p.Open(f, 0, false)) << p.LastErrMsg();
  ASSERT_EQ(p.AudioStreamIndex(), 1);
  for (int i = 0; i < 200; i++) {
    const int audio = 1 + (i + 1) % 2;
    p.SetAudioStreamIndex(audio);
    ASSERT_EQ(p.AudioStreamIndex(), audio) << i;
    const int sub = i % 3 - 1;  // none, SubRip, ASS
    ASSERT_TRUE(p.SelectSubtitle(sub)) << i;
    ASSERT_EQ(p.SubtitleIndex(), sub) << i;
    CheckSynchronize(i % 5);
  }
  // Still playing: the position moves on.
  const int64_t pos = p.CurrentPTS();
  EXPECT_TRUE(WaitFor([&] { return p.CurrentPTS() != pos; }, 5));
  EXPECT_EQ(p.PlayState() == TPlayState::psStop, false);
}
