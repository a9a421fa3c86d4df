#include "mediart/fflog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "mediart/myutils.h"
#include "mediart/strconv.h"

namespace quenlow {

namespace {

const char* const kUnit = "Src/FFLog";

// Guards GFFLogger. Recursive: creating a logger inside FFLogger destroys an auto-created one.
std::recursive_mutex& LoggerLock() {
  static auto* lock = new std::recursive_mutex;  // never destroyed: logging may outlive statics
  return *lock;
}
TFFLogger* GFFLogger = nullptr;
std::atomic<int> GAVLogLevel{32};

// State of AVLogCallback, guarded by GCallbackLock. A thread has an entry in GLogList only while
// it has an unfinished line (an entry with an empty line is removed, so the list does not grow
// with every thread that ever logged).
struct TCallbackState {
  std::mutex GCallbackLock;
  std::unordered_map<uint32_t, std::string> GLogList;
  std::string GPreviousLog;
  int GLogCount = 0;
};
TCallbackState& CallbackState() {
  static auto* state = new TCallbackState;  // never destroyed: the library may log at exit
  return *state;
}

uint32_t CurrentThreadID() { return static_cast<uint32_t>(::gettid()); }

// Each byte becomes the character of the same code (U+0000..U+00FF), written as UTF-8.
std::string BytesToText(const std::string& ABytes) {
  std::string out;
  out.reserve(ABytes.size());
  for (unsigned char c : ABytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

int VFormatInto(char* ABuf, size_t ASize, const char* fmt, va_list vl) {
  va_list copy;
  va_copy(copy, vl);
  const int n = ff::my_vsnprintf ? ff::my_vsnprintf(ABuf, ASize, fmt, copy)
                                 : std::vsnprintf(ABuf, ASize, fmt, copy);
  va_end(copy);
  return n;
}

const char* ItemName(const AVClass* AClass, void* AObject) {
  if (AClass->item_name) return AClass->item_name(AObject);
  return AClass->class_name ? AClass->class_name : "";
}

// "[parent @ %p] [reporter @ %p]" for a reporter whose first field points to its class record;
// parts whose class record is missing are left out.
std::string Prefix(void* AReporter) {
  std::string prefix;
  const AVClass* cls = *static_cast<const AVClass* const*>(AReporter);
  if (!cls) return prefix;
  if (cls->parent_log_context_offset) {
    void* parent = *reinterpret_cast<void**>(static_cast<uint8_t*>(AReporter) +
                                              cls->parent_log_context_offset);
    if (parent) {
      const AVClass* pcls = *static_cast<const AVClass* const*>(parent);
      if (pcls) prefix += Format("[%s @ %p] ", ItemName(pcls, parent), parent);
    }
  }
  prefix += Format("[%s @ %p]", ItemName(cls, AReporter), AReporter);
  return prefix;
}

// The text of one callback: prefix and formatted message. Formats into a stack buffer first;
// a message that does not fit is formatted again on the heap, 4096 bytes first, then growing by
// CDeltaSize, until it fits whole. (The C library returns the length the text needs when it is
// cut, so "does not fit" is a result at or above the room given.)
std::string ReceiveText(const std::string& APrefix, const char* fmt, va_list vl) {
  char stack[CLogBufferSize] = {0};
  const size_t pos = std::min(APrefix.size(), sizeof stack);
  const size_t room = sizeof stack - pos;
  if (pos < sizeof stack) APrefix.copy(stack, pos);
  const int n = VFormatInto(room ? stack + pos : nullptr, room, fmt, vl);
  if (n < 0) return std::string(stack, pos) + std::string(stack + pos, ::strnlen(stack + pos, room));
  if (static_cast<size_t>(n) < room) return std::string(stack);

  size_t size = 2 * CDeltaSize;
  while (size <= static_cast<size_t>(n)) size += CDeltaSize;
  char* heap = static_cast<char*>(std::calloc(size, 1));
  if (!heap) return std::string(stack, ::strnlen(stack, sizeof stack));
  const int m = VFormatInto(heap, size, fmt, vl);
  std::string text = APrefix + std::string(heap, static_cast<size_t>(std::clamp(m, 0, n)));
  std::free(heap);
  return text;
}

struct TPendingLine {
  int Level;
  std::string Bytes;
};

// Routes the runtime's own diagnostics (loghook.h) into the logger.
void RouteRuntimeLog(const void* ASender, TLogLevel ALevel, const std::string& AMsg) {
  if (TFFLogger* logger = CurrentFFLogger()) logger->Log(ASender, ALevel, AMsg);
}

// Linking the log sink wires it: the loader installs AVLogCallback whenever it binds the
// utility library (when its InstallLogger is on), and the runtime's diagnostics reach it.
struct TUnitInit {
  TUnitInit() {
    LoadHooks().InstallAVLogCallback = [] { FFLogger().InstallAVLogCallback(); };
    SetRuntimeLogHandler(RouteRuntimeLog);
  }
} gUnitInit;

}  // namespace

TFFLogger::TFFLogger(void* AOwner) : TFFBaseComponent(AOwner), FLogLevel(IntToLogLevel(GAVLogLevel)) {
  std::lock_guard<std::recursive_mutex> lock(LoggerLock());
  if (GFFLogger && GFFLogger->FAutoCreated) delete GFFLogger;  // clears GFFLogger
  MediaAssert(GFFLogger == nullptr, "Allow creating only one instance of TFFLogger.", kUnit);
  GFFLogger = this;
}

TFFLogger::~TFFLogger() {
  std::lock_guard<std::recursive_mutex> lock(LoggerLock());
  if (GFFLogger == this) GFFLogger = nullptr;
}

void TFFLogger::SetLogLevel(TLogLevel AValue) {
  if (AValue == FLogLevel) return;
  FLogLevel = AValue;
  UpdateAVLogLevel();
}

void TFFLogger::SetOnLog(TLogEvent AHandler) {
  auto next = AHandler ? std::make_shared<const TLogEvent>(std::move(AHandler)) : nullptr;
  std::lock_guard<std::mutex> lock(FInfoLock);
  FOnLog = std::move(next);
}

std::shared_ptr<const TLogEvent> TFFLogger::Handler() const {
  std::lock_guard<std::mutex> lock(FInfoLock);
  return FOnLog;
}

bool TFFLogger::HasOnLog() const { return Handler() != nullptr; }

void TFFLogger::UpdateAVLogLevel() {
  if (!ff::av_log_set_level) return;
  GAVLogLevel = LogLevelToInt(FLogLevel);
  ff::av_log_set_level(GAVLogLevel);
}

void TFFLogger::OptLogLevel(const std::string& arg) {
  static const char* const kNames[] = {"quiet", "panic",   "fatal",   "error",
                                       "warning", "info", "verbose", "debug"};
  for (int i = 0; i < 8; ++i) {
    if (SameText(arg, kNames[i])) {
      SetLogLevel(static_cast<TLogLevel>(i));
      return;
    }
  }
  SetLogLevel(IntToLogLevel(StrToInt(arg)));
}

void TFFLogger::InstallAVLogCallback() {
  MediaAssert(ff::av_log_set_callback != nullptr, "av_log_set_callback is not bound", kUnit);
  MediaAssert(ff::av_log_set_level != nullptr, "av_log_set_level is not bound", kUnit);
  ff::av_log_set_callback(AVLogCallback);
  UpdateAVLogLevel();
}

void TFFLogger::Log(const void* Sender, TLogLevel ALogLevel, const std::string& ALogMsg) {
  if (!HasOnLog() || static_cast<int>(ALogLevel) > static_cast<int>(LogLevel())) return;
  CallLog(TLogInfo{Sender, CurrentThreadID(), ALogLevel, ALogMsg});
}

void TFFLogger::LogFmt(const void* Sender, TLogLevel ALogLevel, const char* AFormat, ...) {
  if (!HasOnLog() || static_cast<int>(ALogLevel) > static_cast<int>(LogLevel())) return;
  va_list ap;
  va_start(ap, AFormat);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, AFormat, copy);
  va_end(copy);
  std::string msg(n > 0 ? static_cast<size_t>(n) + 1 : 0, '\0');
  if (n > 0) {
    std::vsnprintf(msg.data(), msg.size(), AFormat, ap);
    msg.resize(static_cast<size_t>(n));
  }
  va_end(ap);
  CallLog(TLogInfo{Sender, CurrentThreadID(), ALogLevel, std::move(msg)});
}

void TFFLogger::AVLog(uint32_t AThreadID, int ALogLevel, const std::string& ALogMsg) {
  if (!HasOnLog()) return;
  CallLog(TLogInfo{this, AThreadID, IntToLogLevel(ALogLevel), ALogMsg});
}

TLogInfo TFFLogger::LastLogInfo() const {
  std::lock_guard<std::mutex> lock(FInfoLock);
  return FLogInfo;
}

// Each call carries its own record: two threads logging at once never swap messages.
void TFFLogger::CallLog(const TLogInfo& AInfo) {
  const auto handler = Handler();
  if (!handler) return;
  {
    std::lock_guard<std::mutex> lock(FInfoLock);
    FLogInfo = AInfo;
  }
  const TThreadMethod call = [&] {
    (*handler)(AInfo.Sender, AInfo.ThreadID, AInfo.LogLevel, AInfo.LogMsg);
  };
  if (FTriggerEventInMainThread)
    MySynchronize(call);
  else
    call();
}

TFFLogger& FFLogger() {
  std::lock_guard<std::recursive_mutex> lock(LoggerLock());
  if (!GFFLogger) {
    auto* logger = new TFFLogger(nullptr);
    logger->FAutoCreated = true;
  }
  return *GFFLogger;
}

TFFLogger* CurrentFFLogger() {
  std::lock_guard<std::recursive_mutex> lock(LoggerLock());
  return GFFLogger;
}

int AVLogLevel() { return GAVLogLevel; }

void AVLogCallback(void* AReporter, int ALogLevel, const char* fmt, va_list vl) {
  // The high byte of a non-negative level may carry a colour tint: the level is the low byte.
  if (ALogLevel >= 0) ALogLevel &= 0xFF;
  if (ALogLevel > GAVLogLevel) return;

  const uint32_t tid = CurrentThreadID();
  std::vector<TPendingLine> lines;
  {
    TCallbackState& st = CallbackState();
    std::lock_guard<std::mutex> lock(st.GCallbackLock);
    std::string& line = st.GLogList[tid];
    const std::string prefix = AReporter && line.empty() ? Prefix(AReporter) : std::string();
    const std::string received = ReceiveText(prefix, fmt ? fmt : "", vl);

    if (!received.empty() && received.back() == '\n' && received == st.GPreviousLog) {
      ++st.GLogCount;
      if (line.empty()) st.GLogList.erase(tid);
      return;
    }
    if (st.GLogCount > 1)
      lines.push_back({ALogLevel, Format("    Last message repeated %d times", st.GLogCount)});
    st.GLogCount = 0;
    st.GPreviousLog = received;

    line += received;
    for (size_t lf; (lf = line.find('\n')) != std::string::npos;) {
      lines.push_back({ALogLevel, line.substr(0, lf)});
      line.erase(0, lf + 1);
    }
    if (line.empty()) st.GLogList.erase(tid);
  }

  // Delivered after the lock is released: the handler may run on the main thread while this
  // thread waits, and the main thread may log meanwhile.
  if (lines.empty()) return;
  TFFLogger* logger = CurrentFFLogger();
  if (!logger) return;
  for (const TPendingLine& l : lines) {
    try {
      logger->AVLog(tid, l.Level, BytesToText(l.Bytes));
    } catch (...) {
      // A handler's exception must not unwind through the library's C frames.
    }
  }
}

void FFLogFinalize() {
  {
    std::lock_guard<std::recursive_mutex> lock(LoggerLock());
    if (GFFLogger && GFFLogger->AutoCreated()) delete GFFLogger;
  }
  TCallbackState& st = CallbackState();
  std::lock_guard<std::mutex> lock(st.GCallbackLock);
  st.GLogList.clear();
  st.GPreviousLog.clear();
  st.GLogCount = 0;
}

}  // namespace quenlow
