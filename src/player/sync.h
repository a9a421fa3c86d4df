// Small synchronisation objects with the semantics the engine relies on: a manual-reset event
// and a mutex that can be taken with a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quenlow {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;

// A manual-reset event: stays signalled until reset; every waiter is released.
class TManualEvent {
 public:
  explicit TManualEvent(bool ASignalled) : FSignalled(ASignalled) {}
  void SetEvent() {
    std::lock_guard<std::mutex> lock(FLock);
    FSignalled = true;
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

// A recursive mutex taken with a time limit (the owner may take it again).
class TDataLock {
 public:
  uint32_t Lock(uint32_t AMilliseconds) {
    if (AMilliseconds == INFINITE) {
      FMutex.lock();
      return WAIT_OBJECT_0;
    }
    return FMutex.try_lock_for(std::chrono::milliseconds(AMilliseconds)) ? WAIT_OBJECT_0
                                                                         : WAIT_TIMEOUT;
  }
  void Unlock() { FMutex.unlock(); }

 private:
  std::recursive_timed_mutex FMutex;
};

// Sleep in milliseconds.
void Sleep(uint32_t AMilliseconds);

}  // namespace quenlow
