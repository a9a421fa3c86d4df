/*
 * Passes calls from workers to the main thread. MySynchronize queues a pointer to a request on its
 * own stack, signals gQueued, runs the wake hook and sleeps on gDone until Run marks the request
 * done. It then rethrows any captured exception. The main thread pops requests one at a time and
 * runs them outside gQueueLock. The hooks are swapped under their own lock and called outside it.
 */
#include "mediart/myutils.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include "mediart/ffstub.h"

namespace quenlow {

namespace {

// Lives on the waiting worker's stack; Run touches it only up to setting Done, after which the
// worker may return and destroy it.
struct TSyncRequest {
  const TThreadMethod* Method;
  bool Done = false;
  std::exception_ptr Error;
};

std::mutex gQueueLock;
std::condition_variable gQueued;  // a call arrived (main thread waits in CheckSynchronize)
// Shared by all workers: notify_all wakes every waiter and each rechecks its own Done.
std::condition_variable gDone;    // a call finished (workers wait in MySynchronize)
std::deque<TSyncRequest*> gQueue;

std::mutex gHookLock;
std::shared_ptr<const TThreadMethod> gWakeHook;
std::shared_ptr<const TThreadMethod> gMessagesHook;

// A copy taken under the lock lets the hook run outside it, and keeps it alive if it is replaced
// meanwhile.
std::shared_ptr<const TThreadMethod> GetHook(const std::shared_ptr<const TThreadMethod>& hook) {
  std::lock_guard<std::mutex> lock(gHookLock);
  return hook;
}

void SetHook(std::shared_ptr<const TThreadMethod>& hook, TThreadMethod value) {
  auto next = value ? std::make_shared<const TThreadMethod>(std::move(value)) : nullptr;
  std::lock_guard<std::mutex> lock(gHookLock);
  hook = std::move(next);
}

void AssertMainThread(const char* routine) {
  MediaAssert(IsMainThread(), routine, "Src/MyUtils");
}

// Runs one request taken off the queue and wakes its worker.
void Run(TSyncRequest* req) {
  try {
    (*req->Method)();
  } catch (...) {
    // Caught so the main thread's draining goes on; MySynchronize raises it again on the worker.
    req->Error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(gQueueLock);
    req->Done = true;
  }
  gDone.notify_all();
}

TSyncRequest* PopFront() {
  std::lock_guard<std::mutex> lock(gQueueLock);
  if (gQueue.empty()) return nullptr;
  TSyncRequest* req = gQueue.front();
  gQueue.pop_front();
  return req;
}

}  // namespace

bool IsMainThread() { return ::gettid() == ::getpid(); }

void NameThisThread(const char* AName) {
  // 16 bytes including the terminator is the kernel's limit on thread names; the zeroed array
  // keeps the copy terminated.
  char name[16] = {};
  strncpy(name, AName, sizeof name - 1);
  pthread_setname_np(pthread_self(), name);
}

void MySynchronize(const TThreadMethod& AMethod) {
  // Queuing from the main thread would make it wait for itself.
  if (IsMainThread()) {
    AMethod();
    return;
  }
  TSyncRequest req{&AMethod};
  {
    std::lock_guard<std::mutex> lock(gQueueLock);
    gQueue.push_back(&req);
  }
  gQueued.notify_all();
  if (auto wake = GetHook(gWakeHook)) (*wake)();
  {
    std::unique_lock<std::mutex> lock(gQueueLock);
    // The predicate ignores spurious wakeups and those meant for other requests.
    gDone.wait(lock, [&] { return req.Done; });
  }
  if (req.Error) std::rethrow_exception(req.Error);
}

bool CheckSynchronize(int ATimeoutMs) {
  AssertMainThread("CheckSynchronize called from a thread other than the main thread");
  size_t pending;
  {
    std::unique_lock<std::mutex> lock(gQueueLock);
    if (gQueue.empty() && ATimeoutMs > 0)
      gQueued.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                       [] { return !gQueue.empty(); });
    pending = gQueue.size();
  }
  // Only the calls queued so far: a worker that queues again at once must not keep the main
  // thread here for ever. Taken one at a time, so a call that pumps itself keeps the order.
  bool ran = false;
  for (; pending > 0; --pending) {
    TSyncRequest* req = PopFront();
    // A queued call may itself drain the queue through MyProcessMessages, leaving fewer requests
    // than were counted.
    if (!req) break;
    Run(req);
    ran = true;
  }
  return ran;
}

bool MyProcessMessage() {
  AssertMainThread("MyProcessMessage called from a thread other than the main thread");
  TSyncRequest* req = PopFront();
  if (!req) return false;
  Run(req);
  return true;
}

void MyProcessMessages() {
  CheckSynchronize();
  if (auto hook = GetHook(gMessagesHook)) (*hook)();
}

void SetSynchronizeWakeHook(TThreadMethod AHook) { SetHook(gWakeHook, std::move(AHook)); }
void SetProcessMessagesHook(TThreadMethod AHook) { SetHook(gMessagesHook, std::move(AHook)); }

std::string ExeName() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string ExePath() {
  const std::string name = ExeName();
  // With no "/" in the name, or an empty name when ExeName failed, rfind gives npos, npos + 1 is
  // 0, and the result is empty; "/usr/bin/app" gives "/usr/bin/".
  return name.substr(0, name.rfind('/') + 1);
}

int64_t GetFileSize(const std::string& AFileName) {
  struct stat st;
  if (AFileName.empty() || ::stat(AFileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string Fetch(std::string& AInput, const std::string& ADelimiter, bool ADelete) {
  // An empty delimiter counts as not found. Example: AInput "a,b" with "," returns "a" and leaves
  // "b".
  const auto pos = ADelimiter.empty() ? std::string::npos : AInput.find(ADelimiter);
  if (pos == std::string::npos) {
    std::string all = AInput;
    if (ADelete) AInput.clear();
    return all;
  }
  std::string head = AInput.substr(0, pos);
  if (ADelete) AInput.erase(0, pos + ADelimiter.size());
  return head;
}

}  // namespace quenlow
