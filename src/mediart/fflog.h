// The log sink: one process-wide logger that receives the media libraries' messages (through
// AVLogCallback) and the runtime's own diagnostics (Log, and every RuntimeLog of loghook.h),
// filters them by one level, assembles library output per thread into lines, counts repeated
// lines, and hands each finished line to one OnLog handler.
//
// Delivery: with TriggerEventInMainThread (the default) the handler runs on the main thread
// through MySynchronize while the reporting thread waits; otherwise on the reporting thread.
// AVLogCallback never holds its lock while the handler runs, so a main thread that logs while a
// worker waits for it does not deadlock. A worker's line waits for the main thread to pump
// (CheckSynchronize / MyProcessMessages), as every MySynchronize call does.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "mediart/ffbase.h"
#include "mediart/loghook.h"

namespace quenlow {

// Library level of a log level: ordinal * 8 - 8 (llQuiet -8 ... llDebug 48).
constexpr int LogLevelToInt(TLogLevel ALevel) { return static_cast<int>(ALevel) * 8 - 8; }
// Log level of a library level: n / 8 (toward zero) + 1, clamped to llQuiet..llDebug.
constexpr TLogLevel IntToLogLevel(int n) {
  const int v = n / 8 + 1;
  return static_cast<TLogLevel>(v < 0 ? 0 : v > 7 ? 7 : v);
}

// Growth step of the heap buffer of a message too long for the callback's stack buffer.
inline constexpr int CDeltaSize = 2048;
// Size of the callback's stack buffer.
inline constexpr int CLogBufferSize = 2048;

// One delivered message. LogMsg is UTF-8; library output is mapped byte by byte (each byte is
// the character of the same code, U+0000..U+00FF), without multi-byte decoding.
struct TLogInfo {
  const void* Sender = nullptr;
  uint32_t ThreadID = 0;  // the operating-system thread id of the producing thread
  TLogLevel LogLevel = TLogLevel::llQuiet;
  std::string LogMsg;
};

using TLogEvent = std::function<void(const void* Sender, uint32_t ThreadID, TLogLevel LogLevel,
                                     const std::string& LogMsg)>;

class TFFLogger : public TFFBaseComponent {
 public:
  // Only one logger may exist: an auto-created one (FFLogger) is destroyed first; any other
  // raises EAssertionFailed "Allow creating only one instance of TFFLogger.".
  explicit TFFLogger(void* AOwner = nullptr);
  ~TFFLogger() override;

  TLogLevel LogLevel() const { return FLogLevel; }
  // Stores the level and keeps the library's level in step (when av_log_set_level is bound).
  void SetLogLevel(TLogLevel AValue);
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool AValue) { FTriggerEventInMainThread = AValue; }
  // Empty: no handler (every message is dropped after filtering and assembly).
  void SetOnLog(TLogEvent AHandler);
  bool HasOnLog() const;

  // The library level of the current level and, when bound, the library's own level.
  void UpdateAVLogLevel();
  // "quiet" ... "debug" (any case) or a decimal library level; other text raises EConvertError
  // and leaves the level unchanged.
  void OptLogLevel(const std::string& arg);
  // Installs AVLogCallback as the library's log callback (requires av_log_set_callback and
  // av_log_set_level bound: EAssertionFailed otherwise), then UpdateAVLogLevel.
  void InstallAVLogCallback();

  // The runtime's own messages: delivered when a handler is attached and ALogLevel <= LogLevel.
  void Log(const void* Sender, TLogLevel ALogLevel, const std::string& ALogMsg);
  void LogFmt(const void* Sender, TLogLevel ALogLevel, const char* AFormat, ...)
      __attribute__((format(printf, 4, 5)));
  // One finished library line (ALogLevel is a library level); delivered when a handler is
  // attached, with no level comparison (the callback has filtered).
  void AVLog(uint32_t AThreadID, int ALogLevel, const std::string& ALogMsg);

  // The record raised last (a copy; each delivery carries its own record).
  TLogInfo LastLogInfo() const;
  bool AutoCreated() const { return FAutoCreated; }

 private:
  friend TFFLogger& FFLogger();
  void CallLog(const TLogInfo& AInfo);
  std::shared_ptr<const TLogEvent> Handler() const;

  bool FAutoCreated = false;
  std::atomic<bool> FTriggerEventInMainThread{true};
  std::atomic<TLogLevel> FLogLevel;
  mutable std::mutex FInfoLock;  // guards FLogInfo and FOnLog
  TLogInfo FLogInfo;
  std::shared_ptr<const TLogEvent> FOnLog;
};

// The logger; creates one (no owner, marked auto-created) when none exists.
TFFLogger& FFLogger();
// The logger if one exists, else nullptr (never creates one).
TFFLogger* CurrentFFLogger();

// The library's log callback (see av_log_set_callback).
void AVLogCallback(void* AReporter, int ALogLevel, const char* fmt, va_list vl);

// The library level at or below which library messages are accepted (initially 32).
int AVLogLevel();

// Shutdown of the log sink: frees an auto-created logger, every thread's unfinished line and
// the repeat state. Call once no thread can log any more.
void FFLogFinalize();

}  // namespace quenlow
