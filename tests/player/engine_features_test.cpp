// Headless playback of the features around the picture: subtitles blended into the overlay,
// the in-process filters in the chain, the audio picture of an audio-only file, and a container
// played through the "stream" protocol.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "../common/fixture_catalog.h"
#include "container/crypt_host.h"
#include "container/engines.h"
#include "container/reader.h"
#include "mediaio/event_stream_adapter.h"
#include "mediaio/stream_protocol.h"
#include "mediart/fflog.h"
#include "player/filters_eq.h"
#include "player/video_filters.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;
namespace fx = quenlow::fixtures;

namespace {

class TSilentHost : public ICryptHost {
 public:
  std::string ProgressText(int) override { return {}; }
  void SetProgressText(int, const std::string&) override {}
  bool StopRequested() override { return false; }
  void ProcessMessages() override {}
};

struct TPicture {
  std::vector<uint8_t> planes;  // Y, U, V
  int w = 0, h = 0;
  int64_t pts = -1;
  const uint8_t* Luma() const { return planes.data(); }
};

class EngineFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessEnv();
    LoadOrFail(p);
    register_stream_protocol();
    RegisterNativeVideoFilters();
  }
  void TearDown() override {
    p.Stop(true);
    while (CheckSynchronize(0)) {
    }
  }
  TPicture Current() {
    TPicture pic;
    p.CurrentFramePlanes(pic.planes, pic.w, pic.h, pic.pts);
    return pic;
  }
  TLockablePlayer p;
};

// Black runs (luma <= 60) along row y from x0 to x1.
int BlackRuns(const TPicture& pic, int y, int x0, int x1) {
  int runs = 0;
  bool in = false;
  for (int x = x0; x < x1; x++) {
    const bool black = pic.Luma()[y * pic.w + x] <= 60;
    if (black && !in) runs++;
    in = black;
  }
  return runs;
}

// The subtitle box on the middle row: black 2 px border at both ends, white inside it.
bool HasBox(const TPicture& pic) {
  const uint8_t* r = pic.Luma() + (fx::kSubY + 20) * pic.w;
  const int x0 = fx::kSubX, x1 = fx::kSubX + fx::kSubWidth;
  if (r[x0] > 60 || r[x0 + 1] > 60 || r[x1 - 1] > 60 || r[x1 - 2] > 60) return false;
  for (int x = x0 + 4; x < x0 + 14; x++)
    if (r[x] < 200) return false;
  return true;
}

TEST_F(EngineFeatures, BitmapSubtitlesAreBlendedWhileTheirEventIsShown) {
  const std::string f = Fixture(fx::kSubDvdsubMkv);
  REQUIRE_FIXTURE(f);
  const int row = fx::kSubY + 20, x0 = fx::kSubX, x1 = fx::kSubX + fx::kSubWidth;
  struct Case {
    int64_t seek_us;  // paused at this position
    int runs;         // black runs across the middle row of the subtitle box
  } cases[] = {
      {int64_t(800000), 3},   // event 0: border, one bar, border
      {int64_t(2500000), 4},  // event 1: two bars
      {int64_t(1800000), 0},  // between events: no box
      {int64_t(800000), 3},   // back to event 0: the later event decoded before is not shown
  };
  ASSERT_TRUE(p.Open(f, 0, true)) << p.LastErrMsg();
  ASSERT_GE(p.SubtitleStreamIndex(), 0);
  for (const auto& c : cases) {
    p.Seek(c.seek_us, {}, true);
    // The seek is exact: its picture is the first at or after the position (steps on, should
    // one before it be shown).
    TPicture pic;
    ASSERT_TRUE(WaitFor([&] {
      pic = Current();
      if (pic.pts >= c.seek_us) return true;
      if (p.Paused()) p.StepToNextFrame();
      return false;
    }, 20)) << c.seek_us << ", the picture at " << pic.pts;
    // The subtitle of the shown picture is blended once its event has come through the queue.
    int got = -1;
    bool box = false;
    WaitFor([&] {
      pic = Current();
      got = BlackRuns(pic, row, x0, x1);
      box = HasBox(pic);
      return box == (c.runs > 0) && (c.runs == 0 || got == c.runs);
    }, 3);
    EXPECT_EQ(box, c.runs > 0) << "at " << c.seek_us << ", the picture at " << pic.pts;
    if (c.runs > 0) {
      EXPECT_EQ(got, c.runs) << "at " << c.seek_us << ", the picture at " << pic.pts;
    }
  }
}

// The first pictures of a paused open as they leave the filter chain, by their position
// (the same position is the same decoded picture in every run, whichever ones are shown).
std::map<int64_t, TPicture> FirstPicturesByPts(TCustomPlayer& p, const std::string& file,
                                               const std::string& vf) {
  std::map<int64_t, TPicture> got;
  std::mutex lock;
  p.VideoFilters = vf;
  p.FrameHook = true;
  p.OnFrameHook = [&](TCustomPlayer*, TAVPicture* pic, AVPixelFormat, int w, int h, int64_t pts) {
    TPicture copy;
    copy.w = w;
    copy.h = h;
    copy.pts = pts;
    for (int plane = 0; plane < 3; plane++) {
      const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
      for (int y = 0; y < ph; y++) {
        const uint8_t* row = pic->data[plane] + ptrdiff_t(y) * pic->linesize[plane];
        copy.planes.insert(copy.planes.end(), row, row + pw);
      }
    }
    std::lock_guard<std::mutex> l(lock);
    got.emplace(pts, std::move(copy));
  };
  EXPECT_TRUE(p.Open(file, 0, true)) << p.LastErrMsg();
  // Opened paused, the video thread queues two pictures and waits.
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(lock);
    return got.size() >= 2;
  }, 10)) << vf;
  p.Stop(true);
  p.OnFrameHook = nullptr;
  p.FrameHook = false;
  p.VideoFilters.clear();
  std::lock_guard<std::mutex> l(lock);
  return got;
}

TEST_F(EngineFeatures, NativeEqualiserInTheChainChangesLumaAsComputed) {
  const std::string f = Fixture(fx::kAvH264AacMp4);
  REQUIRE_FIXTURE(f);
  const auto plain = FirstPicturesByPts(p, f, "");
  ASSERT_FALSE(plain.empty());
  // The plain pictures are the fixture's own frames (numbered in their top rows).
  for (const auto& [pts, pic] : plain)
    ASSERT_GE(fx::DecodeFrameNumber(pic.Luma(), pic.w, pic.w, pic.h), 0) << pts;
  struct Case {
    const char* vf;
    int brightness, contrast;
  } cases[] = {
      {"nativeeq=30:20:0:0", 30, 20},
      {"hflip,hflip,nativeeq=-40:-10:0:0", -40, -10},  // after a library graph
      {"nativeeq=0:90:0:0,null", 0, 90},                // before one
  };
  for (const auto& c : cases) {
    const auto filtered = FirstPicturesByPts(p, f, c.vf);
    int compared = 0;
    for (const auto& [pts, got] : filtered) {
      const auto it = plain.find(pts);
      if (it == plain.end()) continue;
      const TPicture& want_pic = it->second;
      ASSERT_EQ(got.planes.size(), want_pic.planes.size()) << c.vf;
      const size_t luma = size_t(want_pic.w) * want_pic.h;
      std::vector<uint8_t> want(want_pic.planes.begin(), want_pic.planes.begin() + luma);
      eq_process(want.data(), want_pic.w, want_pic.w, want_pic.h, c.brightness, c.contrast);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), got.planes.begin())) << c.vf << " " << pts;
      // Chroma passes unchanged.
      EXPECT_TRUE(std::equal(want_pic.planes.begin() + luma, want_pic.planes.end(),
                             got.planes.begin() + luma))
          << c.vf << " " << pts;
      compared++;
    }
    EXPECT_GT(compared, 0) << c.vf;  // both runs gave the first picture at least
  }
}

// Deinterlacing works on the filtered picture; a deinterlacer that cannot take it (a picture
// of 2 x 2 pixels is too small for it) is switched off with a message, and the pictures go on.
TEST_F(EngineFeatures, DeinterlacingFollowsTheFiltersAndIsSwitchedOffWhenItCannotBeSetUp) {
  const std::string f = Fixture(fx::kAvH264AacMp4);
  REQUIRE_FIXTURE(f);
  std::mutex lock;
  std::vector<std::string> errors;
  FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    std::lock_guard<std::mutex> l(lock);
    if (level <= TLogLevel::llError) errors.push_back(msg);
  });
  auto failures = [&] {
    std::lock_guard<std::mutex> l(lock);
    return std::count(errors.begin(), errors.end(), "deinterlacing failed.");
  };
  struct Case {
    const char* vf;
    int w, h;
    bool kept;
  } cases[] = {{"scale=320:240", 320, 240, true}, {"scale=2:2", 2, 2, false}};
  for (const auto& c : cases) {
    p.VideoFilters = c.vf;
    p.Deinterlace = true;
    ASSERT_TRUE(p.Open(f, 0, false)) << p.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return Current().w == c.w; })) << c.vf;
    EXPECT_EQ(Current().h, c.h) << c.vf;
    EXPECT_EQ(p.Deinterlace.load(), c.kept) << c.vf;
    EXPECT_EQ(failures(), c.kept ? 0 : 1) << c.vf;
    p.Stop(true);
  }
  FFLogger().SetOnLog({});
  p.VideoFilters.clear();
}

// A filter text that cannot be set up is the text's fault, not the deinterlacer's: the
// playback ends saying so and deinterlacing stays on.
TEST_F(EngineFeatures, ABadFilterTextIsNotBlamedOnTheDeinterlacer) {
  const std::string f = Fixture(fx::kAvH264AacMp4);
  REQUIRE_FIXTURE(f);
  std::mutex lock;
  std::vector<std::string> errors;
  FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    std::lock_guard<std::mutex> l(lock);
    if (level <= TLogLevel::llError) errors.push_back(msg);
  });
  auto logged = [&](const std::string& text) {
    std::lock_guard<std::mutex> l(lock);
    return std::any_of(errors.begin(), errors.end(),
                       [&](const std::string& e) { return e.find(text) != std::string::npos; });
  };
  p.VideoFilters = "nosuchfilter";
  p.Deinterlace = true;
  Recorder r;
  r.Attach(p);
  ASSERT_TRUE(p.Open(f, 0, false)) << p.LastErrMsg();
  EXPECT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psStop); }));
  EXPECT_TRUE(logged("Cannot set up the video filters"));
  EXPECT_FALSE(logged("deinterlacing failed."));
  EXPECT_TRUE(p.Deinterlace.load());
  p.Stop(true);
  FFLogger().SetOnLog({});
  p.VideoFilters.clear();
  p.Deinterlace = false;
  StopAndDetach(p);
}

TEST_F(EngineFeatures, AudioOnlyFileDrawsTheSpectrogramAndTogglesModes) {
  const std::string f = Fixture(fx::kAudioFlac);
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(p.Open(f, 0, false)) << p.LastErrMsg();
  TVideoState* ivs = p.VideoState();
  ASSERT_NE(ivs, nullptr);
  EXPECT_EQ(ivs->show_mode, SHOW_MODE_RDFT);
  // Columns of the spectrogram are drawn one after the other (by the event-loop thread).
  const auto column = [&] { return p.Locked([&] { return ivs->vis.xpos; }); };
  const int x0 = column();
  ASSERT_TRUE(WaitFor([&] { return column() != x0; }, 10));
  EXPECT_TRUE(p.Locked([&] { return ivs->vis.rdft != nullptr; }));
  p.ToggleAudioDisplay();
  EXPECT_EQ(p.ShowMode(), TShowMode::smVideo);
  p.ToggleAudioDisplay();
  EXPECT_EQ(p.ShowMode(), TShowMode::smWaves);
  EXPECT_EQ(ivs->show_mode, SHOW_MODE_WAVES);
}

// The decrypting reader behind the stream adapter, wired as the main window wires it (the
// adapter raises its handlers on the main thread, which WaitFor serves).
struct TContainerSource {
  TDecryptingReader reader;
  TEventStreamAdapter adapter;
  explicit TContainerSource(const std::string& container) {
    reader.FVideoFileName = container;
    reader.FIsEncryptVideo = true;
    reader.FPlayPswdStr = u"SECRET";
    adapter.SetOnOpen([this](TCustomEventStream*, TURLContext*, const std::string&, int32_t) {
      return reader.ESAOpen();
    });
    adapter.SetOnRead([this](TCustomEventStream*, void* b, int32_t n) {
      return reader.ESARead(b, n);
    });
    adapter.SetOnSeek([this](TCustomEventStream*, int64_t o, TStreamOrigin w) {
      return reader.ESASeek(o, static_cast<TSeekOrigin>(w));
    });
    adapter.SetOnWrite([this](TCustomEventStream*, const void* b, int32_t n) {
      return reader.ESAWrite(b, n);
    });
    adapter.SetOnClose([this](TCustomEventStream*) { reader.ESAClose(); });
  }
};

struct TPlayedPictures {
  std::vector<std::pair<int, int64_t>> frames;  // (frame number, pts) of each queued picture
  int64_t duration = -2;
  int64_t last_position = -1;
};

TPlayedPictures PlayToTheEnd(TCustomPlayer& p, const std::string& url) {
  TPlayedPictures r;
  std::mutex lock;
  p.framedrop = 0;  // every picture reaches the queue
  p.FrameHook = true;
  p.OnFrameHook = [&](TCustomPlayer*, TAVPicture* pic, AVPixelFormat, int w, int h, int64_t pts) {
    std::lock_guard<std::mutex> l(lock);
    r.frames.emplace_back(fx::DecodeFrameNumber(pic->data[0], pic->linesize[0], w, h), pts);
  };
  p.OnFileOpen = [&](TCustomPlayer*, int64_t d, int, int, int&, int&) { r.duration = d; };
  p.OnPosition = [&](TCustomPlayer*, int64_t pos) { r.last_position = pos; };
  bool ended = false;
  p.OnState = [&](TCustomPlayer*, TPlayState s) { ended |= s == TPlayState::psEnd; };
  EXPECT_TRUE(p.Open(url, 0, false)) << p.LastErrMsg();
  EXPECT_TRUE(WaitFor([&] { return ended; }, 30)) << url;
  p.Stop(true);
  // The handlers hold this frame's locals; events of the stop may still be delivered later.
  p.OnFrameHook = nullptr;
  p.OnFileOpen = nullptr;
  p.OnPosition = nullptr;
  p.OnState = nullptr;
  std::lock_guard<std::mutex> l(lock);
  return r;
}

TEST_F(EngineFeatures, ContainerThroughTheStreamProtocolPlaysLikeItsPlainSource) {
  const std::string plain = Fixture(fx::kAvH264AacMkv);
  REQUIRE_FIXTURE(plain);
  char dir[] = "/tmp/quenlow-container-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string container = std::string(dir) + "/video.quenl";
  TSilentHost host;
  EncryptVideoFile256(plain, container, u"SECRET", 0, host);
  ASSERT_TRUE(VerifyPassword(container, u"SECRET"));

  const TPlayedPictures want = PlayToTheEnd(p, plain);
  TPlayedPictures got;
  {
    TContainerSource src(container);
    got = PlayToTheEnd(p, src.adapter.URL());
    EXPECT_FALSE(src.reader.IsOpen());  // closed through the adapter
  }
  std::filesystem::remove_all(dir);

  ASSERT_EQ(want.frames.size(), size_t(fx::kFrames));
  for (size_t i = 0; i < want.frames.size(); i++) ASSERT_EQ(want.frames[i].first, int(i));
  EXPECT_EQ(got.frames, want.frames);
  EXPECT_EQ(got.duration, want.duration);
  EXPECT_GT(got.last_position, 0);
}

}  // namespace
