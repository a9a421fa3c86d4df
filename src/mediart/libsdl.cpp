/*
 * Lets only one TSDLLoader at a time bind a given library path. Load builds the full name and
 * refuses a path that another loader holds in the process-wide gSDLPaths, comparing without regard
 * to case. It then opens the library, binds every entry of QUENLOW_SDL_STUBS into the loader's
 * fields and records the path. UnloadLocked undoes all three and runs only with gSDLLock held.
 */
#include "mediart/libsdl.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace quenlow {

namespace {

// The library paths bound by any loader of the process.
std::mutex gSDLLock;
std::vector<std::string> gSDLPaths;

bool SamePath(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string FullName(const std::string& path, const std::string& file) {
  if (path.empty()) return file;
  return path.back() == '/' ? path + file : path + "/" + file;
}

}  // namespace

TSDLLoader::~TSDLLoader() { Unload(); }

void TSDLLoader::Fixup(const std::string& ALibFile) {
#define QUENLOW_SDL_FIXUP(field, symbol) FixupStub(ALibFile, FHandle, #symbol, field);
  QUENLOW_SDL_STUBS(QUENLOW_SDL_FIXUP)
#undef QUENLOW_SDL_FIXUP
}

void TSDLLoader::Unfix() {
#define QUENLOW_SDL_UNFIX(field, symbol) field = nullptr;
  QUENLOW_SDL_STUBS(QUENLOW_SDL_UNFIX)
#undef QUENLOW_SDL_UNFIX
}

bool TSDLLoader::Load(const std::string& APath, const std::string& AFile) {
  const std::string full = FullName(APath, AFile);
  // Asking again for the path this loader already has bound succeeds without taking the lock.
  if (Loaded() && full == FLibFile) return true;

  std::lock_guard<std::mutex> lock(gSDLLock);
  if (std::any_of(gSDLPaths.begin(), gSDLPaths.end(),
                  [&](const std::string& p) { return SamePath(p, full); })) {
    FLastErrMsg = Format("%s alreay loaded in another instance.", full.c_str());
    return false;
  }
  // Releases any library this loader held before; the locked variant is needed because gSDLLock is
  // already held and is not recursive.
  UnloadLocked();
  std::string error;
  FHandle = MyLoadLibrary(APath, AFile, error);
  if (!FHandle) {
    FLastErrMsg = Format("Load library %s error: %s", full.c_str(), error.c_str());
    return false;
  }
  try {
    Fixup(AFile);
    FFixuped = true;
    KeepMappedForLeakReports(FHandle);
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
    // Clears the fields bound before the failure, which UnloadLocked would skip because FFixuped
    // is still false; no path is recorded, since FLibFile was cleared above.
    Unfix();
    UnloadLocked();
    return false;
  }
  FLibFile = full;
  gSDLPaths.push_back(full);
  return true;
}

void TSDLLoader::Unload() {
  std::lock_guard<std::mutex> lock(gSDLLock);
  UnloadLocked();
}

void TSDLLoader::UnloadLocked() {
  if (FFixuped) {
    Unfix();
    FFixuped = false;
  }
  if (FHandle) {
    dlclose(FHandle);
    FHandle = nullptr;
  }
  if (!FLibFile.empty()) {
    auto it = std::find(gSDLPaths.begin(), gSDLPaths.end(), FLibFile);
    if (it != gSDLPaths.end()) gSDLPaths.erase(it);
    FLibFile.clear();
  }
}

}  // namespace quenlow
