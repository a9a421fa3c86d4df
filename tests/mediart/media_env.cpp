/*
 * Loads every media library once before any test runs, failing setup with the loader's last error
 * message, and after all tests finalizes logging and then loading. LogRecorder gives one test its
 * own logger. Its handler appends each delivered line under a mutex, together with whether it
 * arrived on the main thread, and the readers copy that list under the same mutex.
 */
#include "media_env.h"

#include "mediart/ffload.h"
#include "mediart/myutils.h"

namespace qtest {

namespace {

class MediaLibrariesEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(quenlow::FFLoader().Load(quenlow::CAllLibraries))
        << quenlow::FFLoader().LastErrMsg();
  }
  void TearDown() override {
    quenlow::FFLogFinalize();
    quenlow::FFLoadFinalize();
  }
};

[[maybe_unused]] ::testing::Environment* const gEnv =
    ::testing::AddGlobalTestEnvironment(new MediaLibrariesEnv);

}  // namespace

LogRecorder::LogRecorder(bool AInMainThread) {
  quenlow::FFLogFinalize();
  logger_ = std::make_unique<quenlow::TFFLogger>();
  logger_->SetTriggerEventInMainThread(AInMainThread);
  logger_->SetLogLevel(quenlow::TLogLevel::llInfo);
  logger_->SetOnLog([this](const void* sender, uint32_t tid, quenlow::TLogLevel level,
                           const std::string& msg) {
    std::lock_guard<std::mutex> lock(lock_);
    lines_.push_back({sender, tid, level, msg, quenlow::IsMainThread()});
  });
}

LogRecorder::~LogRecorder() {
  // The handler is detached before the logger is destroyed, so no delivery reaches lines_ of a
  // recorder being torn down.
  logger_->SetOnLog(nullptr);
  logger_.reset();
  quenlow::FFLogFinalize();
}

std::vector<LoggedLine> LogRecorder::Lines() const {
  std::lock_guard<std::mutex> lock(lock_);
  return lines_;
}

std::vector<std::string> LogRecorder::Texts() const {
  std::vector<std::string> out;
  for (const auto& l : Lines()) out.push_back(l.Msg);
  return out;
}

std::vector<std::string> LogRecorder::Matching(const std::string& ASubText) const {
  std::vector<std::string> out;
  for (const auto& l : Lines())
    if (l.Msg.find(ASubText) != std::string::npos) out.push_back(l.Msg);
  return out;
}

}  // namespace qtest
