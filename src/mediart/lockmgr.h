// The lock manager: creates, takes, releases and destroys mutexes on behalf of the codec
// library, which keeps one pointer-sized slot per mutex. The library generation in use has no
// hook for it (av_lockmgr_register is absent); the loader registers it only where one exists.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace quenlow {

// Lock operations as the library passes them.
inline constexpr int AV_LOCK_CREATE = 0;
inline constexpr int AV_LOCK_OBTAIN = 1;
inline constexpr int AV_LOCK_RELEASE = 2;
inline constexpr int AV_LOCK_DESTROY = 3;

// An operating-system mutex with the number the log messages show for it.
struct TOSMutex {
  pthread_mutex_t Lock;
  int Handle;
};

// One record per library slot; the slot holds the record's address.
struct TMutex {
  void** ID;         // the slot this record serves
  TOSMutex* Mutex;   // nullptr = none
  TMutex* Next;
};

// Returns 0 on success, -1 on failure (logged through the runtime log).
int ff_lockmgr_cb(void** mutex, int op);

// Once disabled (at shutdown) every call returns 0 and touches nothing.
void SetLockManagerDisabled(bool ADisabled);
bool LockManagerDisabled();

// Records still in the list (slots created and not destroyed).
size_t MutexRecordCount();
// Frees every record still in the list, closing its mutex (the slots are not touched: their
// library is gone by then).
void FreeMutexRecords();

}  // namespace quenlow
