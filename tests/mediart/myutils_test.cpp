// Calls into the main thread, and the small utilities.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "mediart/ffbase.h"
#include "mediart/ffheaders.h"
#include "mediart/myutils.h"
#include "mediart_test_util.h"

using namespace quenlow;

namespace {

// Each test runs on the main thread, where MySynchronize runs a call directly and CheckSynchronize
// may pump. TearDown clears both hooks because tests set lambdas that capture their own locals.
class SynchronizeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(IsMainThread()); }
  void TearDown() override {
    SetSynchronizeWakeHook(nullptr);
    SetProcessMessagesHook(nullptr);
  }
  // Pumps until done() holds, as a main thread that waits for its workers must.
  template <class Pred>
  static void PumpUntil(Pred done) {
    while (!done()) CheckSynchronize(50);
  }
};

}  // namespace

TEST_F(SynchronizeTest, OnTheMainThreadTheCallRunsDirectly) {
  int calls = 0;
  // Called from the main thread, the call runs inline before MySynchronize returns, so calls is 1
  // right after and the queue stays empty.
  MySynchronize([&] {
    ++calls;
    EXPECT_TRUE(IsMainThread());
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(CheckSynchronize());  // nothing was queued
}

TEST_F(SynchronizeTest, WorkerCallsRunOnTheMainThreadInOrderWhileTheWorkerWaits) {
  const pid_t mainTid = gettid();
  std::vector<int> order;  // touched by the main thread only
  std::vector<pid_t> ranOn;
  std::atomic<int> returned{0};
  // Each MySynchronize blocks the worker until the main thread runs the call, so the 20 calls come
  // one at a time and order holds i + 1 entries once the i-th returns.
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      MySynchronize([&, i] {
        order.push_back(i);
        ranOn.push_back(gettid());
      });
      // The call has run by the time MySynchronize returns.
      EXPECT_EQ(static_cast<int>(order.size()), i + 1);
      ++returned;
    }
  });
  PumpUntil([&] { return returned == 20; });
  worker.join();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  for (pid_t tid : ranOn) EXPECT_EQ(tid, mainTid);
}

TEST_F(SynchronizeTest, CallsFromSeveralWorkersRunInTheOrderTheyWereQueued) {
  std::mutex m;
  std::condition_variable cv;
  int queued = 0;
  // The wake hook fires once per queued call. Waiting for that count before starting the next
  // thread fixes the queue order as a, b, c.
  SetSynchronizeWakeHook([&] {
    std::lock_guard<std::mutex> lock(m);
    ++queued;
    cv.notify_all();
  });
  auto waitQueued = [&](int n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return queued >= n; });
  };
  std::vector<char> order;
  std::thread a([&] { MySynchronize([&] { order.push_back('a'); }); });
  waitQueued(1);
  std::thread b([&] { MySynchronize([&] { order.push_back('b'); }); });
  waitQueued(2);
  std::thread c([&] { MySynchronize([&] { order.push_back('c'); }); });
  waitQueued(3);
  EXPECT_TRUE(order.empty());  // queued, not run: only the main thread runs them
  // One CheckSynchronize runs all three calls: the joins below return only once each call has run
  // and released its worker.
  EXPECT_TRUE(CheckSynchronize());
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c'}));
}

TEST_F(SynchronizeTest, OneCallRunsPerMyProcessMessage) {
  std::atomic<int> queued{0};
  SetSynchronizeWakeHook([&] { ++queued; });
  int ran = 0;
  std::thread a([&] { MySynchronize([&] { ++ran; }); });
  std::thread b([&] { MySynchronize([&] { ++ran; }); });
  while (queued < 2) std::this_thread::yield();
  // With two calls queued, each MyProcessMessage runs exactly one and returns true; the third
  // finds the queue empty and returns false.
  EXPECT_TRUE(MyProcessMessage());
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(MyProcessMessage());
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(MyProcessMessage());
  a.join();
  b.join();
}

TEST_F(SynchronizeTest, AnExceptionOfTheCallReachesTheWorker) {
  std::string caught;
  std::atomic<bool> done{false};
  // The runtime_error thrown by the call on the main thread is rethrown from MySynchronize in the
  // worker, which catches it and copies its text.
  std::thread worker([&] {
    try {
      MySynchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done = true;
  });
  PumpUntil([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(caught, "from the main thread");
}

TEST_F(SynchronizeTest, ACallThatPumpsRunsLaterCallsAndNestedCallsDirectly) {
  // A call running on the main thread may itself pump (as the engine does while it waits) and
  // may call MySynchronize, which then runs directly: neither waits for itself.
  std::vector<std::string> order;
  std::atomic<int> queued{0};
  SetSynchronizeWakeHook([&] { ++queued; });
  std::atomic<bool> secondQueued{false};
  std::thread second;
  std::thread first([&] {
    MySynchronize([&] {
      order.push_back("first");
      // Once the hook has counted both queued calls, MyProcessMessages runs second's call from
      // inside first's. The nested MySynchronize then runs directly because this is the main
      // thread.
      second = std::thread([&] { MySynchronize([&] { order.push_back("second"); }); });
      while (queued < 2) std::this_thread::yield();
      MyProcessMessages();
      MySynchronize([&] { order.push_back("nested"); });
    });
  });
  PumpUntil([&] { return order.size() == 3; });
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "nested"}));
}

TEST_F(SynchronizeTest, MyProcessMessagesRunsQueuedCallsThenTheApplicationHook) {
  std::vector<std::string> order;
  SetProcessMessagesHook([&] { order.push_back("hook"); });
  std::atomic<int> queued{0};
  SetSynchronizeWakeHook([&] { ++queued; });
  std::thread worker([&] { MySynchronize([&] { order.push_back("call"); }); });
  while (queued < 1) std::this_thread::yield();
  // Runs the worker's queued call before the process-messages hook, giving call then hook.
  MyProcessMessages();
  worker.join();
  EXPECT_EQ(order, (std::vector<std::string>{"call", "hook"}));
}

TEST_F(SynchronizeTest, PumpingOnlyOnTheMainThread) {
  bool threw = false;
  std::thread([&] {
    try {
      // Called off the main thread, CheckSynchronize throws EAssertionFailed instead of pumping.
      CheckSynchronize();
    } catch (const EAssertionFailed&) {
      threw = true;
    }
  }).join();
  EXPECT_TRUE(threw);
}

TEST(MyUtilsTest, ExeNameAndExePath) {
  const std::string name = ExeName();
  const std::string path = ExePath();
  ASSERT_FALSE(name.empty());
  // ExeName is the full path of the test binary and ExePath is its folder with a trailing slash,
  // so ExePath plus the file name gives ExeName.
  EXPECT_EQ(name.substr(name.rfind('/') + 1), "mediart_tests");
  EXPECT_EQ(path + "mediart_tests", name);
  EXPECT_EQ(path, std::string(QUENLOW_BIN_DIR) + "/");
}

TEST(MyUtilsTest, GetFileSize) {
  mtest::TempDir dir;
  mtest::WriteText(dir / "five", "12345");
  mtest::WriteText(dir / "empty", "");
  // A missing file, a directory and an empty path all give -1, while an existing empty file gives
  // 0.
  const std::pair<std::string, int64_t> cases[] = {
      {dir / "five", 5}, {dir / "empty", 0}, {dir / "absent", -1}, {dir.str(), -1}, {"", -1}};
  for (const auto& [file, size] : cases) EXPECT_EQ(GetFileSize(file), size) << file;
}

TEST(MyUtilsTest, Fetch) {
  struct Case {
    std::string input, delimiter;
    bool del;
    std::string result, rest;
  };
  // Fetch returns the text before the first delimiter, which may be several characters long. With
  // del true it also removes that text and the delimiter from the input. If no delimiter is found,
  // as with "stream:12:" against "::", the whole input is returned, and with del the input is
  // emptied.
  const Case cases[] = {
      {"a:b:c", ":", true, "a", "b:c"},
      {"a:b:c", ":", false, "a", "a:b:c"},
      {"abc", ":", true, "abc", ""},
      {"abc", ":", false, "abc", "abc"},
      {":x", ":", true, "", "x"},
      {"stream:12:", "::", true, "stream:12:", ""},
      {"key=>value", "=>", true, "key", "value"},
      {"", ":", true, "", ""},
  };
  for (const Case& c : cases) {
    std::string input = c.input;
    EXPECT_EQ(Fetch(input, c.delimiter, c.del), c.result) << c.input;
    EXPECT_EQ(input, c.rest) << c.input;
  }
}

TEST(FFBaseComponentTest, TimeoutsAndSeekFlags) {
  int owner = 0;
  TFFBaseComponent c(&owner);
  EXPECT_EQ(c.Owner(), &owner);
  EXPECT_EQ(c.ReadTimeout(), 30000);
  EXPECT_EQ(c.WriteTimeout(), 30000);
  c.SetReadTimeout(5);
  EXPECT_EQ(c.ReadTimeout(), 5);
  EXPECT_EQ(c.WriteTimeout(), 30000);

  // MakeSeekFlags ORs the AVSEEK_FLAG bit of each TSeekFlag, so an empty set gives 0 and backward
  // plus any gives both bits.
  const std::pair<TSeekFlags, int> flags[] = {
      {{}, 0},
      {{TSeekFlag::sfBackward}, AVSEEK_FLAG_BACKWARD},
      {{TSeekFlag::sfByte}, AVSEEK_FLAG_BYTE},
      {{TSeekFlag::sfAny}, AVSEEK_FLAG_ANY},
      {{TSeekFlag::sfFrame}, AVSEEK_FLAG_FRAME},
      {{TSeekFlag::sfBackward, TSeekFlag::sfAny}, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY},
  };
  for (const auto& [set, expected] : flags) EXPECT_EQ(MakeSeekFlags(set), expected);
}
