// Cross-thread calls into the main thread, and small process utilities.
//
// MySynchronize runs a call on the main thread while the calling worker waits; on the main
// thread it runs the call directly. Calls wait in a process-wide queue that the main thread
// drains in CheckSynchronize. The application installs a wake-up hook that makes its event loop
// call CheckSynchronize soon (it runs on the worker, right after the call was queued), and a
// message hook that MyProcessMessages runs after draining the queue. A main thread that waits
// for a worker must keep calling MyProcessMessages, or the two wait for each other.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quenlow {

using TThreadMethod = std::function<void()>;

// True on the process's main thread.
bool IsMainThread();

// Names the calling thread for the system's tools (top -H, gdb, perf); at most 15 characters
// are kept.
void NameThisThread(const char* AName);

// Runs AMethod on the main thread and returns after it has run. An exception it throws is
// raised again in the caller.
void MySynchronize(const TThreadMethod& AMethod);

// Main thread only: runs the calls queued when it was entered, in the order they were queued.
// With ATimeoutMs > 0 and nothing queued, first waits up to that long for a call to arrive.
// True when at least one call ran.
bool CheckSynchronize(int ATimeoutMs = 0);

// Main thread only: runs the oldest queued call, if any; true when one ran.
bool MyProcessMessage();
// Main thread only: CheckSynchronize, then the application's message hook.
void MyProcessMessages();

// Called on a worker right after it queued a call (empty: none).
void SetSynchronizeWakeHook(TThreadMethod AHook);
// Run by MyProcessMessages on the main thread (the application's event processing).
void SetProcessMessagesHook(TThreadMethod AHook);

// Full path of the running program, and its folder with a trailing "/".
std::string ExeName();
std::string ExePath();

// Size of the file, or -1 when it does not exist (or is no file).
int64_t GetFileSize(const std::string& AFileName);

// The part of AInput before the first ADelimiter; with ADelete that part and the delimiter are
// removed from AInput. Without the delimiter: all of AInput (emptied when ADelete).
std::string Fetch(std::string& AInput, const std::string& ADelimiter, bool ADelete = true);

}  // namespace quenlow
