// Small synchronisation objects with the semantics the engine relies on: a manual-reset event
// and a mutex that can be taken with a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quenlow {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;

// A manual-reset event: stays signalled until reset; every waiter is released.
class TManualEvent {
 public:
  explicit TManualEvent(bool ASignalled) : FSignalled(ASignalled) {}
  // The waiters are told after the lock is let go (woken under it, each would block on it at
  // once): the event must outlive the call, as the members of long-lived objects that use it do.
  void SetEvent() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FSignalled = true;
    }
    FCond.notify_all();
  }
  void ResetEvent() {
    std::lock_guard<std::mutex> lock(FLock);
    FSignalled = false;
  }
  bool Signalled() {
    std::lock_guard<std::mutex> lock(FLock);
    return FSignalled;
  }
  // WAIT_OBJECT_0 when signalled within AMilliseconds, else WAIT_TIMEOUT.
  uint32_t WaitFor(uint32_t AMilliseconds) {
    std::unique_lock<std::mutex> lock(FLock);
    if (AMilliseconds == INFINITE) {
      FCond.wait(lock, [this] { return FSignalled; });
      return WAIT_OBJECT_0;
    }
    return FCond.wait_for(lock, std::chrono::milliseconds(AMilliseconds),
                          [this] { return FSignalled; })
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
  }

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FSignalled;
};

// A recursive mutex taken with a time limit (the owner may take it again). Built on a plain
// mutex and a condition variable: a timed lock of the C library (pthread_mutex_clocklock,
// behind std::recursive_timed_mutex) is invisible to ThreadSanitizer, which then sees neither
// the ordering the lock gives nor its release.
class TDataLock {
 public:
  uint32_t Lock(uint32_t AMilliseconds) {
    std::unique_lock<std::mutex> lock(FLock);
    const auto self = std::this_thread::get_id();
    if (FDepth > 0 && FOwner == self) {
      ++FDepth;
      return WAIT_OBJECT_0;
    }
    const auto free = [this] { return FDepth == 0; };
    if (AMilliseconds == INFINITE) {
      FFree.wait(lock, free);
    } else if (!FFree.wait_for(lock, std::chrono::milliseconds(AMilliseconds), free)) {
      return WAIT_TIMEOUT;
    }
    FOwner = self;
    FDepth = 1;
    return WAIT_OBJECT_0;
  }
  void Unlock() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FDepth > 0 && --FDepth == 0) {
      FOwner = {};
      FFree.notify_one();
    }
  }

 private:
  std::mutex FLock;
  std::condition_variable FFree;
  std::thread::id FOwner;
  int FDepth = 0;
};

// Sleep in milliseconds.
void Sleep(uint32_t AMilliseconds);

}  // namespace quenlow
