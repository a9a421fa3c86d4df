// Shared by the media runtime tests: the media libraries are loaded from the system once per
// test program, and a recorder collects what the log sink delivers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediart/fflog.h"

namespace qtest {

struct LoggedLine {
  const void* Sender;
  uint32_t ThreadID;
  quenlow::TLogLevel Level;
  std::string Msg;
  bool OnMainThread;
};

// Owns the process's logger for one test: replaces an auto-created one, starts from a clean
// line state and records every delivered line.
class LogRecorder {
 public:
  explicit LogRecorder(bool AInMainThread = false);
  ~LogRecorder();

  quenlow::TFFLogger& Logger() { return *logger_; }
  std::vector<LoggedLine> Lines() const;
  std::vector<std::string> Texts() const;
  // Messages only, of lines that contain ASubText.
  std::vector<std::string> Matching(const std::string& ASubText) const;

 private:
  mutable std::mutex lock_;
  std::vector<LoggedLine> lines_;
  std::unique_ptr<quenlow::TFFLogger> logger_;
};

}  // namespace qtest
