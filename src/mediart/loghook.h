// Log levels and the hook through which the media runtime's own diagnostics leave it.
// The log sink installs itself as the handler; with no handler messages are dropped.
#pragma once

#include <functional>
#include <string>

namespace quenlow {

enum class TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

using TRuntimeLogHandler =
    std::function<void(const void* ASender, TLogLevel ALevel, const std::string& AMsg)>;

// Replaces the handler (an empty function removes it). Safe from any thread.
void SetRuntimeLogHandler(TRuntimeLogHandler AHandler);
// Hands one message to the handler, if any, on the calling thread.
void RuntimeLog(const void* ASender, TLogLevel ALevel, const std::string& AMsg);

}  // namespace quenlow
