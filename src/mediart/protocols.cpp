/*
 * Keeps one process-wide list of protocol records behind a single mutex and looks protocols up by
 * scheme name or by a whole URL. FindLocked must only run with gLock held, so RegisterProtocol and
 * FindProtocol both take the lock before calling it. FindURLProtocol first cuts the scheme out of
 * the URL without locking, then looks it up through FindProtocol.
 */
#include "mediart/protocols.h"

#include <mutex>
#include <vector>

#include "mediart/ffstub.h"

namespace quenlow {

namespace {

std::mutex gLock;

// A function-local static is created on first use, so registering code can run before or after
// this file's own statics.
std::vector<const TURLProtocol*>& Table() {
  static std::vector<const TURLProtocol*> table;
  return table;
}

// Linear scan where the first exact, case-sensitive match wins; RegisterProtocol refuses duplicate
// names, so there is at most one match.
const TURLProtocol* FindLocked(std::string_view name) {
  for (const TURLProtocol* p : Table())
    if (name == p->name) return p;
  return nullptr;
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

}  // namespace

bool RegisterProtocol(const TURLProtocol* AProtocol) {
  MediaAssert(AProtocol != nullptr && AProtocol->name != nullptr && AProtocol->name[0] != '\0',
              "RegisterProtocol needs a protocol with a name", "Src/FFUtils");
  std::lock_guard<std::mutex> lock(gLock);
  if (FindLocked(AProtocol->name)) return false;
  Table().push_back(AProtocol);
  return true;
}

const TURLProtocol* FindProtocol(std::string_view AName) {
  std::lock_guard<std::mutex> lock(gLock);
  return FindLocked(AName);
}

std::string_view URLScheme(std::string_view AURL) {
  const size_t colon = AURL.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i)
    if (!IsSchemeChar(AURL[i])) return {};
  return AURL.substr(0, colon);
}

const TURLProtocol* FindURLProtocol(std::string_view AURL) {
  const std::string_view scheme = URLScheme(AURL);
  return scheme.empty() ? nullptr : FindProtocol(scheme);
}

}  // namespace quenlow
