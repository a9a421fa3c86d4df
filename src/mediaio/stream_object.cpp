/*
 * Keeps one process-wide map from identifier to live stream object, guarded by a mutex. Each
 * TProtocolStream enrols itself in its constructor and erases itself in its destructor, and
 * FindProtocolStream looks identifiers up under the same lock, so a URL is only ever resolved
 * through the map.
 */
#include "mediaio/stream_object.h"

#include <mutex>
#include <unordered_map>

namespace quenlow {

namespace {

struct TRegistry {
  std::mutex Lock;
  std::unordered_map<int32_t, TProtocolStream*> Objects;
  int32_t Last = 0;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

int32_t Enrol(TProtocolStream* stream) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  // Identifiers count up and skip 0, negatives and any still in use, should they ever wrap.
  do {
    // After INT32_MAX the counter restarts at 1, so identifiers stay positive. The loop then steps
    // past any value still in the map.
    r.Last = r.Last == INT32_MAX ? 1 : r.Last + 1;
  } while (r.Objects.count(r.Last) != 0);
  r.Objects.emplace(r.Last, stream);
  return r.Last;
}

}  // namespace

TProtocolStream::TProtocolStream() : FId(Enrol(this)) {}

TProtocolStream::~TProtocolStream() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Objects.erase(FId);
}

// The position is left where it was: at 100 in a 500-byte stream, this returns 500 and then seeks
// back to 100.
int64_t TProtocolStream::Size() {
  const int64_t pos = Seek(0, TStreamOrigin::soCurrent);
  const int64_t result = Seek(0, TStreamOrigin::soEnd);
  Seek(pos, TStreamOrigin::soBeginning);
  return result;
}

TProtocolStream* FindProtocolStream(int32_t AId) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  auto it = r.Objects.find(AId);
  return it == r.Objects.end() ? nullptr : it->second;
}

std::string MakeStreamURL(const TProtocolStream& AStream, const std::string& APrivateData) {
  return "stream:" + std::to_string(AStream.Id()) + ":" + APrivateData;
}

}  // namespace quenlow
