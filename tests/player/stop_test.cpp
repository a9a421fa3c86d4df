// Stopping a playback whose input is slow or stuck: during the open, during a read that the
// interrupt can break, and during a read that never returns until the test lets it go.
// Completion is bounded by the test's CTest time-out.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "../common/fixture_catalog.h"
#include "mediaio/event_stream_adapter.h"
#include "mediaio/stream_protocol.h"
#include "player_test_util.h"

using namespace quenlow;
using namespace quenlow::test;
namespace fx = quenlow::fixtures;

namespace {

// A file served through the "stream" protocol on the read thread. Reads can be slowed down
// (every read sleeps), or held: from the moment Hold() is called, the next read waits until
// Release(), however the player tries to break it.
class TSlowInput {
 public:
  explicit TSlowInput(const std::string& file) {
    FILE* in = fopen(file.c_str(), "rb");
    if (in) {
      uint8_t buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, in)) > 0) bytes.insert(bytes.end(), buf, buf + n);
      fclose(in);
    }
    adapter.SetTriggerEventInMainThread(false);
    adapter.SetOnOpen([this](TCustomEventStream*, TURLContext*, const std::string&, int32_t) {
      opens++;
      return true;
    });
    adapter.SetOnRead([this](TCustomEventStream*, void* b, int32_t n) { return Read(b, n); });
    adapter.SetOnSeek([this](TCustomEventStream*, int64_t o, TStreamOrigin w) -> int64_t {
      const int64_t base = w == TStreamOrigin::soBeginning ? 0
                           : w == TStreamOrigin::soCurrent ? pos.load()
                                                           : int64_t(bytes.size());
      pos = base + o;
      return pos;
    });
    adapter.SetOnClose([this](TCustomEventStream*) { closes++; });
  }
  ~TSlowInput() { Release(); }

  void Hold() {
    std::lock_guard<std::mutex> l(lock);
    hold = true;
  }
  void Release() {
    std::lock_guard<std::mutex> l(lock);
    hold = false;
    cond.notify_all();
  }

  std::vector<uint8_t> bytes;
  std::atomic<int> opens{0}, reads{0}, held_reads{0}, closes{0};
  std::atomic<int64_t> pos{0};
  std::atomic<int> read_delay_us{0};
  TEventStreamAdapter adapter;

 private:
  int32_t Read(void* b, int32_t n) {
    reads++;
    if (read_delay_us) usleep(useconds_t(read_delay_us.load()));
    {
      std::unique_lock<std::mutex> l(lock);
      if (hold) {
        held_reads++;
        cond.wait(l, [this] { return !hold; });
      }
    }
    const int64_t at = pos;
    if (at >= int64_t(bytes.size())) return -1;
    const int32_t k = int32_t(std::min<int64_t>(std::min(n, 4096), int64_t(bytes.size()) - at));
    memcpy(b, bytes.data() + at, size_t(k));
    pos = at + k;
    return k;
  }
  std::mutex lock;
  std::condition_variable cond;
  bool hold = false;
};

class StopSlowInput : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessEnv();
    LoadOrFail(p);
    register_stream_protocol();
    plain = Fixture(fx::kAvH264AacMkv);
    if (!Exists(plain)) GTEST_SKIP() << "test media missing: " << plain;
    r.Attach(p);
  }
  void TearDown() override {
    p.Stop(true);
    if (in) {
      // A read thread left behind must be done with the input before it goes.
      in->Release();
      WaitFor([&] { return in->closes == in->opens; }, 10);
    }
    while (CheckSynchronize(0)) {
    }
  }
  std::string plain;
  Recorder r;
  std::unique_ptr<TSlowInput> in;
  TRODododi p;
};

TEST_F(StopSlowInput, StopWhileOpenReadsTheInputCancelsTheOpen) {
  in = std::make_unique<TSlowInput>(plain);
  in->read_delay_us = 100000;
  // Stop comes from the main thread's queue, served while Open waits for the read thread.
  std::thread stopper([&] {
    while (in->reads == 0) usleep(1000);
    MySynchronize([&] { p.Stop(false); });
  });
  const bool opened = p.Open(in->adapter.URL(), 0, false);
  stopper.join();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(p.LastErrMsg().empty());
  EXPECT_EQ(p.VideoState(), nullptr);
  EXPECT_GE(in->reads.load(), 1);
  EXPECT_LT(size_t(in->pos.load()), in->bytes.size());  // it did not read on to the end
  EXPECT_EQ(in->closes.load(), 1);                      // the opened input was closed again
  while (CheckSynchronize(0)) {
  }
  EXPECT_TRUE(r.states.empty());  // no playback started
  // The player opens again afterwards.
  ASSERT_TRUE(p.Open(plain, 0, false)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psPlay) && !r.positions.empty(); }));
}

TEST_F(StopSlowInput, StopDuringASlowReadBreaksItAndClosesTheInput) {
  in = std::make_unique<TSlowInput>(plain);
  ASSERT_TRUE(p.Open(in->adapter.URL(), 0, false)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  // From now on every read takes 300 ms; the seek back makes the read thread read again
  // (the short file is read ahead long before). The interrupt callback ends the read phase
  // once the handler returns.
  in->read_delay_us = 300000;
  const int before = in->reads;
  p.Seek(0, {}, false);
  ASSERT_TRUE(WaitFor([&] { return in->reads > before && p.VideoState()->Reading; }));
  p.Stop(true);
  EXPECT_EQ(p.VideoState(), nullptr);
  EXPECT_EQ(in->closes.load(), 1);  // the read thread closed its input before Stop returned
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psStop); }, 5));
}

TEST_F(StopSlowInput, StopDuringAReadThatNeverReturnsLeavesTheReadThreadBehind) {
  in = std::make_unique<TSlowInput>(plain);
  ASSERT_TRUE(p.Open(in->adapter.URL(), 0, false)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  in->Hold();
  p.Seek(0, {}, false);  // makes the read thread read again (see above)
  ASSERT_TRUE(WaitFor([&] { return in->held_reads > 0; }));
  // The read thread now waits in the handler: nothing in the player can end that call.
  p.Stop(true);
  EXPECT_EQ(p.VideoState(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return r.Saw(TPlayState::psStop); }, 5));
  EXPECT_EQ(in->closes.load(), 0);  // the input is still inside the held read

  // The player is free for the next file while the old read is still held.
  r.states.clear();
  r.positions.clear();
  ASSERT_TRUE(p.Open(plain, 0, false)) << p.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return !r.positions.empty(); }));
  EXPECT_EQ(in->closes.load(), 0);

  // Let the old read return: its thread closes the input and ends by itself, without
  // disturbing the playback that runs now.
  const size_t shown = r.positions.size();
  in->Release();
  ASSERT_TRUE(WaitFor([&] { return in->closes == 1; }, 10));
  ASSERT_TRUE(WaitFor([&] { return r.positions.size() > shown + 5; }));
  EXPECT_NE(p.VideoState(), nullptr);
  EXPECT_FALSE(r.Saw(TPlayState::psStop));
}

}  // namespace
