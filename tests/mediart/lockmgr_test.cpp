// The lock manager's operations, texts and mutual exclusion; floating-point masking.
#include <fenv.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "mediart/fpu.h"
#include "mediart/lockmgr.h"
#include "mediart/loghook.h"
#include "mediart_test_util.h"

using namespace quenlow;

namespace {

// The log is collected under a mutex because the lock manager may log from another thread, as the
// release test does. TearDown removes the handler and re-enables the lock manager, so a test that
// disabled it does not affect later ones.
class LockManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRuntimeLogHandler([this](const void*, TLogLevel level, const std::string& msg) {
      std::lock_guard<std::mutex> lock(logLock_);
      log_.push_back({level, msg});
    });
  }
  void TearDown() override {
    SetRuntimeLogHandler(nullptr);
    SetLockManagerDisabled(false);
  }
  std::vector<std::pair<TLogLevel, std::string>> TakeLog() {
    std::lock_guard<std::mutex> lock(logLock_);
    // Returns the lines gathered so far and empties the store, so each check sees only what was
    // logged since the last call.
    return std::exchange(log_, {});
  }

 private:
  std::mutex logLock_;
  std::vector<std::pair<TLogLevel, std::string>> log_;
};

using Log = std::vector<std::pair<TLogLevel, std::string>>;
constexpr TLogLevel kDebug = TLogLevel::llDebug;
constexpr TLogLevel kError = TLogLevel::llError;

}  // namespace

// CREATE puts a TMutex record into the slot whose ID is the slot's address and adds one to
// MutexRecordCount. DESTROY frees the record, nulls the slot and restores the count.
TEST_F(LockManagerTest, FullCycleUsesTheSlotAndLogsEachStep) {
  void* slot = nullptr;
  const size_t records = MutexRecordCount();
  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_CREATE), 0);
  ASSERT_NE(slot, nullptr);
  auto* rec = static_cast<TMutex*>(slot);
  EXPECT_EQ(rec->ID, &slot);
  ASSERT_NE(rec->Mutex, nullptr);
  EXPECT_EQ(MutexRecordCount(), records + 1);
  // The handle is read now because the record is gone after DESTROY, and the expected messages
  // need it.
  const int h = rec->Mutex->Handle;

  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_OBTAIN), 0);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_RELEASE), 0);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_DESTROY), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(MutexRecordCount(), records);

  const Log expected = {
      {kDebug, Format("[lock manager] mutex [%d] created.", h)},
      {kDebug, Format("[lock manager] mutex [%d] obtained.", h)},
      {kDebug, Format("[lock manager] mutex [%d] release.", h)},
      {kDebug, Format("[lock manager] mutex [%d] destroyed.", h)},
  };
  EXPECT_EQ(TakeLog(), expected);
}

TEST_F(LockManagerTest, MisuseFailsWithItsMessage) {
  void* slot = nullptr;
  // Without a mutex: obtain and release fail; destroy fails too but frees the record.
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_OBTAIN), -1);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_RELEASE), -1);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_DESTROY), -1);
  EXPECT_EQ(slot, nullptr);

  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_CREATE), 0);
  const int h = static_cast<TMutex*>(slot)->Mutex->Handle;
  // A second CREATE on a filled slot fails, and its message names the existing mutex's handle.
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_CREATE), -1);
  // 7 is none of the four operations.
  EXPECT_EQ(ff_lockmgr_cb(&slot, 7), -1);
  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_DESTROY), 0);

  const Log expected = {
      {kError, "[lock manager] error, mutex not available."},
      {kError, "[lock manager] error, mutex not available."},
      {kError, "[lock manager] error, mutex not available."},
      {kDebug, Format("[lock manager] mutex [%d] created.", h)},
      {kError, Format("[lock manager] error, mutex [%d] already exist.", h)},
      {kError, "[lock manager] error, invalid mutex operation 7."},
      {kDebug, Format("[lock manager] mutex [%d] destroyed.", h)},
  };
  EXPECT_EQ(TakeLog(), expected);
}

// A release from a thread that does not hold the mutex returns -1 and leaves it held. That is why
// the owner's release afterwards still succeeds.
TEST_F(LockManagerTest, ReleaseByAThreadThatDoesNotHoldItFails) {
  void* slot = nullptr;
  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_CREATE), 0);
  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_OBTAIN), 0);
  int result = 0;
  std::thread([&] { result = ff_lockmgr_cb(&slot, AV_LOCK_RELEASE); }).join();
  EXPECT_EQ(result, -1);
  const Log log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().first, kError);
  EXPECT_EQ(log.back().second.rfind("[lock manager] error, could not release mutex [", 0), 0u)
      << log.back().second;
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_RELEASE), 0);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_DESTROY), 0);
}

TEST_F(LockManagerTest, ObtainWaitsForTheHolder) {
  void* slot = nullptr;
  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_CREATE), 0);
  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_OBTAIN), 0);
  // The flag is set before the release. A waiter that reads true therefore obtained the mutex only
  // after the holder let go.
  bool holderDone = false;  // written under the lock, read by the waiter once it has the lock
  bool waiterSawDone = false;
  std::thread waiter([&] {
    if (ff_lockmgr_cb(&slot, AV_LOCK_OBTAIN) == 0) {
      waiterSawDone = holderDone;
      ff_lockmgr_cb(&slot, AV_LOCK_RELEASE);
    }
  });
  holderDone = true;
  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_RELEASE), 0);
  waiter.join();
  EXPECT_TRUE(waiterSawDone);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_DESTROY), 0);
}

// While disabled, every call, even with the invalid operation 7, returns 0, leaves the slot alone
// and logs nothing.
TEST_F(LockManagerTest, AfterShutdownBeganCallsDoNothing) {
  void* slot = nullptr;
  SetLockManagerDisabled(true);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_CREATE), 0);
  EXPECT_EQ(ff_lockmgr_cb(&slot, 7), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(TakeLog().empty());
  // Enabled again, the same calls act and log.
  SetLockManagerDisabled(false);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_CREATE), 0);
  EXPECT_NE(slot, nullptr);
  EXPECT_EQ(TakeLog().size(), 1u);
  EXPECT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_DESTROY), 0);
}

TEST(FloatingPointTest, MaskingStopsTrapsOnTheCallingThread) {
  // Exception masks are per thread, so the traps are enabled and then masked on a separate thread.
  // volatile stops the divisions being folded at compile time. Once masked, 1/0 gives infinity and
  // 0/0 gives NaN instead of raising SIGFPE.
  std::thread([] {
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    ASSERT_EQ(fegetexcept(), FE_DIVBYZERO | FE_INVALID);
    MaskFPExceptions();
    EXPECT_EQ(fegetexcept(), 0);
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));
    EXPECT_TRUE(std::isnan(zero / zero));
  }).join();
}
