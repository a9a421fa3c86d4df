#include "mediart/loghook.h"

#include <memory>
#include <mutex>

namespace quenlow {

namespace {
std::mutex gHandlerLock;
std::shared_ptr<const TRuntimeLogHandler> gHandler;
}  // namespace

void SetRuntimeLogHandler(TRuntimeLogHandler AHandler) {
  auto next = AHandler ? std::make_shared<const TRuntimeLogHandler>(std::move(AHandler)) : nullptr;
  std::lock_guard<std::mutex> lock(gHandlerLock);
  gHandler = std::move(next);
}

void RuntimeLog(const void* ASender, TLogLevel ALevel, const std::string& AMsg) {
  std::shared_ptr<const TRuntimeLogHandler> handler;
  {
    std::lock_guard<std::mutex> lock(gHandlerLock);
    handler = gHandler;
  }
  // Called outside the lock: a handler may log or replace itself.
  if (handler) (*handler)(ASender, ALevel, AMsg);
}

}  // namespace quenlow
