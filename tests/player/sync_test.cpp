// The engine's data lock: recursive for the thread that holds it, exclusive against the others,
// handed to a waiting thread when released.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "player/sync.h"

using namespace quenlow;

namespace {

// What Lock(ms) returns on another thread (which gives the lock back when it got it).
uint32_t LockElsewhere(TDataLock& lock, uint32_t ms) {
  uint32_t r = 0;
  std::thread([&] {
    r = lock.Lock(ms);
    if (r == WAIT_OBJECT_0) lock.Unlock();
  }).join();
  return r;
}

TEST(DataLock, RecursiveForItsOwnerExclusiveForOthers) {
  TDataLock lock;
  EXPECT_EQ(LockElsewhere(lock, 0), WAIT_OBJECT_0);  // free: taken at once
  ASSERT_EQ(lock.Lock(INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(lock.Lock(0), WAIT_OBJECT_0);  // the owner again
  EXPECT_EQ(LockElsewhere(lock, 0), WAIT_TIMEOUT);
  lock.Unlock();
  EXPECT_EQ(LockElsewhere(lock, 10), WAIT_TIMEOUT);  // still held once
  lock.Unlock();
  EXPECT_EQ(LockElsewhere(lock, 0), WAIT_OBJECT_0);
}

TEST(DataLock, AWaitingThreadGetsTheLockAndSeesTheOwnersWrites) {
  TDataLock lock;
  int shared = 0;
  ASSERT_EQ(lock.Lock(INFINITE), WAIT_OBJECT_0);
  std::atomic<bool> waiting{false};
  std::thread other([&] {
    waiting = true;
    if (lock.Lock(INFINITE) == WAIT_OBJECT_0) {
      shared += 1;
      lock.Unlock();
    }
  });
  while (!waiting) std::this_thread::yield();
  shared = 41;
  lock.Unlock();
  other.join();
  EXPECT_EQ(shared, 42);
}

}  // namespace
