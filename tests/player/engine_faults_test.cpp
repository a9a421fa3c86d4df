// Faults at the edges of a playback: a read thread that throws before the open, the audio hook
// changed while the callback runs, damaged files whose reading fails again and again, stream
// switches while the read thread waits for room, pictures without times, and the audio driver
// the environment names. Completion is bounded by the test's CTest time-out.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../common/fixture_catalog.h"
#include "mediaio/event_stream_adapter.h"
#include "mediaio/stream_protocol.h"
#include "mediart/ff_stubs.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;
namespace fx = quenlow::fixtures;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The offset of the first box of type ABox (its size field) at or after AFrom; -1 if none.
long FindBox(const std::vector<uint8_t>& b, const char* ABox, size_t AFrom = 0) {
  for (size_t i = AFrom + 4; i + 4 <= b.size(); i++)
    if (memcmp(&b[i], ABox, 4) == 0) return long(i) - 4;
  return -1;
}

class EngineFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessEnv();
    LoadOrFail(p);
    register_stream_protocol();
    r.Attach(p);
  }
  void TearDown() override {
    StopAndDetach(p);
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string TempDir() {
    if (dir.empty()) {
      char tmpl[] = "/tmp/quenlow-faults-XXXXXX";
      dir = mkdtemp(tmpl);
    }
    return dir;
  }
  TLockablePlayer p;
  Recorder r;
  std::string dir;
};

TEST_F(EngineFaults, AReadThreadThatThrowsBeforeTheOpenFailsTheOpen) {
  const std::string f = Fixture(fx::kAvH264AacMkv);
  REQUIRE_FIXTURE(f);
  p.TriggerEventInMainThread = false;  // the hook runs on the read thread
  int calls = 0;
  p.OnBeforeFindStreamInfo = [&](TCustomPlayer*, AVFormatContext*) {
    calls++;
    throw std::runtime_error("hook failed");
  };
  EXPECT_FALSE(p.Open(f, 0, false));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(p.LastErrMsg().empty());
  EXPECT_EQ(p.VideoState(), nullptr);
  p.OnBeforeFindStreamInfo = nullptr;
  p.TriggerEventInMainThread = true;  // the recorder is served on this thread
  ASSERT_TRUE(p.Open(f, 0, false)) << p.LastErrMsg();
  EXPECT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
}

// The hook is replaced while the callback is inside it: the old one must not be destroyed
// before it has returned.
TEST_F(EngineFaults, TheAudioHookIsReplacedOnlyOutsideTheCallback) {
  const std::string f = Fixture(fx::kAvH264AacMkv);
  REQUIRE_FIXTURE(f);
  struct TState {
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    std::atomic<int> destroyed_inside{0}, destroyed{0};
  };
  auto st = std::make_shared<TState>();
  struct TWatch {
    std::shared_ptr<TState> st;
    TWatch(std::shared_ptr<TState> s) : st(std::move(s)) {}
    TWatch(const TWatch& o) : st(o.st) {}
    ~TWatch() {
      if (!st) return;
      st->destroyed++;
      if (st->inside) st->destroyed_inside++;
    }
  };
  p.AudioHook = true;
  for (int round = 0; round < 5; round++) {
    auto watch = std::make_shared<TWatch>(st);
    p.SetAudioHook([watch](TCustomPlayer*, int64_t, uint8_t*, int, int, int) {
      watch->st->inside = true;
      watch->st->calls++;
      usleep(20000);
      watch->st->inside = false;
    });
    watch.reset();  // the hook holds the only one now
    if (round == 0) {
      ASSERT_TRUE(p.Open(f, 0, false)) << p.LastErrMsg();
    }
    const int before = st->calls;
    ASSERT_TRUE(WaitFor([&] { return st->calls > before && st->inside; }, 20)) << round;
    const int destroyed = st->destroyed;
    p.SetAudioHook(nullptr);
    EXPECT_EQ(st->destroyed, destroyed + 1) << round;  // the hook's copy went with it
  }
  EXPECT_EQ(st->destroyed_inside.load(), 0);
}

// Damaged copies of a file: each plays to its end or stops with an error, in bounded time,
// however the demuxer fails on it.
TEST_F(EngineFaults, DamagedFilesEndOrFail) {
  const std::string f = Fixture(fx::kAvH264AacMp4);
  REQUIRE_FIXTURE(f);
  const std::vector<uint8_t> plain = ReadBytes(f);
  ASSERT_GT(plain.size(), 10000u);
  struct TCase {
    const char* name;
    std::function<bool(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"huge sample sizes in the index",
       [](std::vector<uint8_t>& b) {
         const long stsz = FindBox(b, "stsz");
         if (stsz < 0 || Be32(&b[stsz + 12]) != 0) return false;
         const uint32_t n = Be32(&b[stsz + 16]);
         for (uint32_t i = n / 2; i < n; i++) PutBe32(&b[stsz + 20 + 4 * i], 0x20000000u + i);
         return true;
       }},
      {"chunk offsets past the end",
       [](std::vector<uint8_t>& b) {
         const long stco = FindBox(b, "stco");
         if (stco < 0) return false;
         const uint32_t n = Be32(&b[stco + 12]);
         for (uint32_t i = n / 2; i < n; i++) PutBe32(&b[stco + 16 + 4 * i], 0x7FFF0000u);
         return true;
       }},
      {"cut", [](std::vector<uint8_t>& b) {
         b.resize(b.size() * 2 / 3);
         return true;
       }},
      {"a stretch repeated", [](std::vector<uint8_t>& b) {
         const size_t at = b.size() / 2;
         std::vector<uint8_t> part(b.begin() + long(at), b.begin() + long(at + 20000));
         b.insert(b.begin() + long(at), part.begin(), part.end());
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = plain;
    ASSERT_TRUE(c.damage(bytes)) << "the fixture does not have the structure damaged";
    const std::string file = TempDir() + "/damaged.mp4";
    WriteBytes(file, bytes);
    r.states.clear();
    if (!p.Open(file, 0, false)) continue;  // a clear error at once
    EXPECT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psEnd) || r.Saw(TPlayState::psStop); }, 30))
        << "the playback neither ended nor stopped";
    p.Stop(true);
  }
}

// A stream switch wakes the read thread that waits for room in the full queues (paused): it
// is served without waiting out the read thread's time limit.
TEST_F(EngineFaults, StreamSwitchesWakeTheReadThread) {
  const std::string f = Fixture(fx::kLongClip);  // long enough to fill the queues
  REQUIRE_FIXTURE(f);
  ASSERT_TRUE(p.Open(f, 0, true)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psPause); }));
  TVideoState* ivs = p.VideoState();
  ASSERT_NE(ivs, nullptr);
  // The queues are full and the read thread waits in turns of its time limit.
  const int start = ivs->read_wait_timeouts;
  ASSERT_TRUE(WaitFor([&] { return ivs->read_wait_timeouts > start + 1; }, 10));
  const int before = ivs->read_wait_timeouts;
  constexpr int kSwitches = 10;
  for (int i = 0; i < kSwitches; i++) p.SelectSubtitle(-1);  // each one a request served there
  // A switch that waited would have let a wait run out; one may run out by chance meanwhile.
  EXPECT_LT(ivs->read_wait_timeouts - before, kSwitches / 2);
}

// The pictures of a raw H.264 stream come without times (the stream has none): each follows
// the one before, and the position never falls back to the start while it plays.
TEST_F(EngineFaults, PicturesWithoutTimesFollowThePictureBefore) {
  const std::string ts = Fixture(fx::kOneKeyTs);  // H.264 in Annex B form, as a raw stream has it
  REQUIRE_FIXTURE(ts);
  const std::string raw = TempDir() + "/video.h264";
  {
    AVFormatContext* ic = nullptr;
    ASSERT_GE(ff::avformat_open_input(&ic, ts.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
    const int v = ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(v, 0);
    std::ofstream out(raw, std::ios::binary);
    AVPacket* pkt = ff::av_packet_alloc();
    while (ff::av_read_frame(ic, pkt) >= 0) {
      if (pkt->stream_index == v) out.write(reinterpret_cast<const char*>(pkt->data), pkt->size);
      ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    ff::avformat_close_input(&ic);
  }
  ASSERT_TRUE(p.Open(raw, 0, false)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psEnd); }, 30));
  ASSERT_GT(r.positions.size(), 10u);
  int64_t highest = 0;
  for (size_t i = 0; i < r.positions.size(); i++) {
    EXPECT_GE(r.positions[i], highest - 100000) << "position " << i << " fell back";
    highest = std::max(highest, r.positions[i]);
  }
  EXPECT_GT(highest, 4000000);  // it got to the end of the 5 s
}

// adDefault leaves the driver to the environment as it was before a playback named another.
TEST_F(EngineFaults, TheDefaultAudioDriverIsTheEnvironmentsAgain) {
  const std::string f = Fixture(fx::kAvH264AacMkv);
  REQUIRE_FIXTURE(f);
  ASSERT_STREQ(getenv("SDL_AUDIODRIVER"), "dummy");
  p.AudioDriver = TAudioDriver::adWaveOut;
  p.Open(f, 0, true);  // may fail where that driver has no device
  p.Stop(true);
  EXPECT_STREQ(getenv("SDL_AUDIODRIVER"), CAudioDriver[int(TAudioDriver::adWaveOut)]);
  p.AudioDriver = TAudioDriver::adDefault;
  ASSERT_TRUE(p.Open(f, 0, true)) << p.LastErrMsg();
  EXPECT_STREQ(getenv("SDL_AUDIODRIVER"), "dummy");
}

// A seek that waits for its end returns when the read loop has left on a read error: the loop
// will never carry the seek out. One failed read in the middle of the input is such an error
// (the reads after it succeed, so it is not taken as the end of the input).
TEST_F(EngineFaults, AWaitedSeekReturnsWhenReadingHasFailedForGood) {
  const std::string f = Fixture(fx::kAvH264AacMp4);
  REQUIRE_FIXTURE(f);
  const std::vector<uint8_t> bytes = ReadBytes(f);
  ASSERT_FALSE(bytes.empty());
  std::atomic<int64_t> pos{0};
  std::atomic<bool> armed{false};
  std::atomic<int> failed_reads{0};
  TEventStreamAdapter in;
  struct TStopFirst {  // the playback ends before the input it reads goes
    TLockablePlayer& p;
    ~TStopFirst() { p.Stop(true); }
  } stop_first{p};
  in.SetTriggerEventInMainThread(false);
  in.SetOnOpen([](TCustomEventStream*, TURLContext*, const std::string&, int32_t) { return true; });
  in.SetOnRead([&](TCustomEventStream*, void* b, int32_t n) -> int32_t {
    const int64_t at = pos;
    if (armed && at >= int64_t(bytes.size() / 2)) {
      armed = false;
      failed_reads++;
      return AVERROR(EIO);
    }
    if (at >= int64_t(bytes.size())) return -1;
    const int32_t k = int32_t(std::min<int64_t>(std::min(n, 4096), int64_t(bytes.size()) - at));
    memcpy(b, bytes.data() + at, size_t(k));
    pos = at + k;
    return k;
  });
  in.SetOnSeek([&](TCustomEventStream*, int64_t o, TStreamOrigin w) -> int64_t {
    const int64_t base = w == TStreamOrigin::soBeginning ? 0
                         : w == TStreamOrigin::soCurrent ? pos.load()
                                                         : int64_t(bytes.size());
    pos = base + o;
    return pos;
  });
  ASSERT_TRUE(p.Open(in.URL(), 0, false)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  TVideoState* ivs = p.VideoState();
  ASSERT_NE(ivs, nullptr);
  // The small file was read whole at once: back at its start, the read thread reads it again
  // and meets the failure half-way (the MP4 demuxer passes it on; others may resync).
  armed = true;
  p.Seek(0, {}, false);
  ASSERT_TRUE(WaitFor([&] { return ivs->read_loop_left != 0; }, 10))
      << failed_reads << " failed reads";
  EXPECT_EQ(failed_reads.load(), 1);
  std::atomic<bool> returned{false};
  std::thread seeker([&] {
    p.Seek(1000000, {}, true);
    returned = true;
  });
  const bool in_time = WaitFor([&] { return returned.load(); }, 10);
  EXPECT_TRUE(in_time) << "the seek still waits for a read loop that has ended";
  if (!in_time) p.Stop(false);  // lets a waiting seek go, so the thread can be joined
  seeker.join();
  EXPECT_FALSE(p.Seeking());
}

}  // namespace
