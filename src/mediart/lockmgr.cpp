/*
 * Serves the codec library's lock callback. Each pointer-sized slot gets a TMutex record, created
 * on first use by FetchMutex, stored in the slot and linked into a process-wide list. The record
 * owns an error-checking pthread mutex that AV_LOCK_CREATE makes and AV_LOCK_DESTROY closes.
 * DESTROY also unlinks and frees the record and empties the slot. Every failure is logged as an
 * error and returns -1, and successes are logged at debug level. MutexRecordCount and
 * FreeMutexRecords walk the same list, for shutdown.
 */
#include "mediart/lockmgr.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "mediart/ffstub.h"
#include "mediart/loghook.h"

namespace quenlow {

namespace {

// Held to read or set a slot and to change the list; taking and releasing an OS mutex happen
// outside it, so a thread waiting on one slot does not block calls on others.
std::mutex FLock;  // guards FMutexList
TMutex* FMutexList = nullptr;
std::atomic<bool> FDisableMutex{false};
std::atomic<int> gNextHandle{1};

const char* const kUnit = "Src/FFLoad";

void LogError(const std::string& msg) { RuntimeLog(nullptr, TLogLevel::llError, msg); }
void LogDebug(const std::string& msg) { RuntimeLog(nullptr, TLogLevel::llDebug, msg); }

TMutex* FetchMutex(void** slot) {
  std::lock_guard<std::mutex> lock(FLock);
  auto* rec = static_cast<TMutex*>(*slot);
  if (!rec) {
    rec = new TMutex{slot, nullptr, FMutexList};
    FMutexList = rec;
    *slot = rec;
  }
  // A slot holds the address of the record that names it back, so a slot whose contents were
  // copied from another slot fails here.
  MediaAssert(rec->ID == slot, "mutex record does not belong to its slot", kUnit);
  return rec;
}

void CloseOSMutex(TOSMutex* m) {
  pthread_mutex_destroy(&m->Lock);
  delete m;
}

void DeleteMutex(TMutex* rec) {
  std::lock_guard<std::mutex> lock(FLock);
  MediaAssert(FMutexList != nullptr, "mutex list is empty", kUnit);
  TMutex** link = &FMutexList;
  while (*link && *link != rec) link = &(*link)->Next;
  MediaAssert(*link == rec, "mutex record not in the list", kUnit);
  *link = rec->Next;
  *rec->ID = nullptr;
  if (rec->Mutex) CloseOSMutex(rec->Mutex);
  delete rec;
}

std::string ErrText(int err) { return std::strerror(err); }

}  // namespace

int ff_lockmgr_cb(void** mutex, int op) {
  // Checked before FetchMutex, so a disabled manager creates no record.
  if (FDisableMutex) return 0;
  // Every operation, even an unknown one, first fetches or creates the slot's record.
  TMutex* rec = FetchMutex(mutex);
  switch (op) {
    case AV_LOCK_CREATE: {
      if (rec->Mutex) {
        LogError(Format("[lock manager] error, mutex [%d] already exist.", rec->Mutex->Handle));
        return -1;
      }
      auto* m = new TOSMutex{};
      pthread_mutexattr_t attr;
      pthread_mutexattr_init(&attr);
      // Error-checking: a release by a thread that does not hold the mutex fails instead of
      // corrupting it, as releasing a mutex one does not own fails on every platform we know.
      pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
      const int err = pthread_mutex_init(&m->Lock, &attr);
      pthread_mutexattr_destroy(&attr);
      if (err != 0) {
        delete m;
        LogError(Format("[lock manager] error, failed to create mutex: %s.", ErrText(err).c_str()));
        return -1;
      }
      // Numbers start at 1 and only label the mutex in log messages.
      m->Handle = gNextHandle++;
      rec->Mutex = m;
      LogDebug(Format("[lock manager] mutex [%d] created.", m->Handle));
      return 0;
    }
    case AV_LOCK_OBTAIN: {
      if (!rec->Mutex) {
        LogError("[lock manager] error, mutex not available.");
        return -1;
      }
      const int err = pthread_mutex_lock(&rec->Mutex->Lock);
      if (err != 0) {
        LogError(Format("[lock manager] error, could not wait on mutex [%d]: %s.",
                        rec->Mutex->Handle, ErrText(err).c_str()));
        return -1;
      }
      LogDebug(Format("[lock manager] mutex [%d] obtained.", rec->Mutex->Handle));
      return 0;
    }
    case AV_LOCK_RELEASE: {
      if (!rec->Mutex) {
        LogError("[lock manager] error, mutex not available.");
        return -1;
      }
      const int err = pthread_mutex_unlock(&rec->Mutex->Lock);
      if (err != 0) {
        LogError(Format("[lock manager] error, could not release mutex [%d]: %s.",
                        rec->Mutex->Handle, ErrText(err).c_str()));
        return -1;
      }
      LogDebug(Format("[lock manager] mutex [%d] release.", rec->Mutex->Handle));
      return 0;
    }
    case AV_LOCK_DESTROY: {
      int result = 0;
      if (rec->Mutex) {
        LogDebug(Format("[lock manager] mutex [%d] destroyed.", rec->Mutex->Handle));
        CloseOSMutex(rec->Mutex);
        rec->Mutex = nullptr;
      } else {
        LogError("[lock manager] error, mutex not available.");
        result = -1;
      }
      // The record is freed and its slot cleared even when there was no mutex, so DESTROY always
      // ends the slot's record.
      DeleteMutex(rec);
      return result;
    }
    default:
      LogError(Format("[lock manager] error, invalid mutex operation %d.", op));
      return -1;
  }
}

void SetLockManagerDisabled(bool ADisabled) { FDisableMutex = ADisabled; }
bool LockManagerDisabled() { return FDisableMutex; }

size_t MutexRecordCount() {
  std::lock_guard<std::mutex> lock(FLock);
  size_t n = 0;
  for (TMutex* r = FMutexList; r; r = r->Next) ++n;
  return n;
}

void FreeMutexRecords() {
  std::lock_guard<std::mutex> lock(FLock);
  while (TMutex* r = FMutexList) {
    FMutexList = r->Next;
    if (r->Mutex) CloseOSMutex(r->Mutex);
    delete r;
  }
}

}  // namespace quenlow
