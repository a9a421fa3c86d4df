/*
 * Loads, binds and unloads the eight libraries from a constant table (kItems) and one process-wide
 * mutable state. Load opens the module, checks the library's own version major against the
 * headers, binds the entry points through the row's Fixup, then runs the follow-up work of
 * AfterLoad. Unload unbinds before it closes. The set operations walk CLibraryOrder forwards to
 * load and backwards to unload. A count of left-behind threads, guarded by a mutex and condition
 * variable, lets FFLoadFinalize wait briefly before it unloads everything.
 */
#include "mediart/ffload.h"

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "mediart/ff_stubs.h"
#include "mediart/fflog.h"
#include "mediart/fpu.h"
#include "mediart/lockmgr.h"

namespace quenlow {

namespace {

const char* const kUnit = "Src/FFLoad";

// Rows must stay in TLibrary order, since LibraryItem indexes this array by the enum's value. The
// C library row forms "libc.so.6", is loaded by bare name and has no version entry, so
// CheckVersion skips it.
const TLibraryItem kItems[CLibraryCount] = {
    {TLibrary::myUtil, "c", true, 6, nullptr, MyUtilFixupStubs, MyUtilUnfixStubs, MyUtilEntries},
    {TLibrary::avUtil, "avutil", false, LIBAVUTIL_VERSION_MAJOR, "avutil_version",
     AVUtilFixupStubs, AVUtilUnfixStubs, AVUtilEntries},
    {TLibrary::swResample, "swresample", false, LIBSWRESAMPLE_VERSION_MAJOR, "swresample_version",
     SwResampleFixupStubs, SwResampleUnfixStubs, SwResampleEntries},
    {TLibrary::swScale, "swscale", false, LIBSWSCALE_VERSION_MAJOR, "swscale_version",
     SwScaleFixupStubs, SwScaleUnfixStubs, SwScaleEntries},
    {TLibrary::avCodec, "avcodec", false, LIBAVCODEC_VERSION_MAJOR, "avcodec_version",
     AVCodecFixupStubs, AVCodecUnfixStubs, AVCodecEntries},
    {TLibrary::avFormat, "avformat", false, LIBAVFORMAT_VERSION_MAJOR, "avformat_version",
     AVFormatFixupStubs, AVFormatUnfixStubs, AVFormatEntries},
    {TLibrary::avDevice, "avdevice", false, LIBAVDEVICE_VERSION_MAJOR, "avdevice_version",
     AVDeviceFixupStubs, AVDeviceUnfixStubs, AVDeviceEntries},
    {TLibrary::avFilter, "avfilter", false, LIBAVFILTER_VERSION_MAJOR, "avfilter_version",
     AVFilterFixupStubs, AVFilterUnfixStubs, AVFilterEntries},
};

// One mutable row per library. Loading and unloading run on the main thread only.
struct TLibraryStatus {
  std::string Name;  // set by the caller; empty: formed from the table
  void* Handle = nullptr;
  // Set only once every entry is bound; Loaded needs both this and a handle.
  bool Fixuped = false;
};

struct TLoaderState {
  TLibraryStatus Status[CLibraryCount];
  std::string LastErrMsg;
  std::string LibraryPath;
  TLoadHooks Hooks;
};

// A function-local static, so the state exists on the first use from any unit's static
// initialisation.
TLoaderState& State() {
  static TLoaderState state;
  return state;
}

TLibraryStatus& StatusOf(TLibrary lib) { return State().Status[static_cast<int>(lib)]; }

// Keeps the trailing slash: "/opt/ff/libavutil.so.59" gives "/opt/ff/"; a name without a slash
// gives an empty folder.
std::string FolderPart(const std::string& file) {
  const auto p = file.rfind('/');
  return p == std::string::npos ? std::string() : file.substr(0, p + 1);
}

std::string NamePart(const std::string& file) {
  const auto p = file.rfind('/');
  return p == std::string::npos ? file : file.substr(p + 1);
}

// The file a module was mapped from.
std::string ModuleFile(void* handle, const std::string& fallback) {
  // The link map holds the path the module was actually mapped from; an empty l_name falls back to
  // the name used to load it.
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
    return map->l_name;
  return fallback;
}

// The library's own version must have the major of the headers the bindings are typed from.
void CheckVersion(const TLibraryItem& item, const std::string& libFile, void* handle) {
  if (!item.VersionEntry) return;
  unsigned (*version)() = nullptr;
  FixupStub(libFile, handle, item.VersionEntry, version);
  // The version is packed as major<<16 | minor<<8 | micro: (59<<16)|(39<<8)|100 reads as
  // 59.39.100.
  const unsigned v = version();
  if (static_cast<int>(v >> 16) != item.Version)
    throw EFFLoadError(Format("Library %s has version %u.%u.%u, expected major version %d.",
                              ModuleFile(handle, libFile).c_str(), v >> 16, (v >> 8) & 0xFF,
                              v & 0xFF, item.Version));
}

// Runs at the end of every successful Load, also for a library already loaded; av_lockmgr_register
// is called only when it is bound.
void AfterLoad(const TFFLoader& loader, TLibrary lib) {
  const TLoadHooks& hooks = State().Hooks;
  switch (lib) {
    case TLibrary::avCodec:
      if (ff::av_lockmgr_register) ff::av_lockmgr_register(ff_lockmgr_cb);
      break;
    case TLibrary::avFilter:
      if (hooks.RegisterRotateFilter) hooks.RegisterRotateFilter();
      break;
    case TLibrary::avUtil:
      // The log callback is installed only when both the loader's InstallLogger is on and a hook
      // has been plugged in.
      if (loader.InstallLogger() && hooks.InstallAVLogCallback) hooks.InstallAVLogCallback();
      break;
    case TLibrary::avFormat:
      if (hooks.RegisterUnicodeProtocol) hooks.RegisterUnicodeProtocol();
      break;
    default:
      break;
  }
}

// Restores the environment and stops the lock manager when the process ends; the libraries
// themselves are unloaded by FFLoadFinalize, while no thread can still be inside them.
struct TUnitLifetime {
  // Constructed during this unit's static initialisation, so floating-point exceptions are masked
  // before any library is loaded.
  TUnitLifetime() { SaveAndMaskFPExceptions(); }
  ~TUnitLifetime() {
    RestoreFPEnvironment();
    SetLockManagerDisabled(true);
  }
} gUnitLifetime;

}  // namespace

const TLibraryItem& LibraryItem(TLibrary ALib) { return kItems[static_cast<int>(ALib)]; }

TLoadHooks& LoadHooks() { return State().Hooks; }

TFFLoader& FFLoader() {
  static TFFLoader loader;
  return loader;
}

// avCodec with headers of major 61 gives "libavcodec.so.61"; a negative Version leaves the suffix
// off.
std::string TFFLoader::GetLibraryName(TLibrary ALib) const {
  const std::string& set = StatusOf(ALib).Name;
  if (!set.empty()) return set;
  const TLibraryItem& item = LibraryItem(ALib);
  std::string name = std::string("lib") + item.Name + ".so";
  if (item.Version >= 0) name += "." + std::to_string(item.Version);
  return name;
}

// Unloading first means the next Load opens the new name instead of keeping the old module.
void TFFLoader::SetLibraryName(TLibrary ALib, const std::string& AValue) {
  Unload(ALib);
  StatusOf(ALib).Name = AValue;
}

const std::string& TFFLoader::LibraryPath() const { return State().LibraryPath; }
void TFFLoader::SetLibraryPath(const std::string& AValue) { State().LibraryPath = AValue; }
const std::string& TFFLoader::LastErrMsg() const { return State().LastErrMsg; }

bool TFFLoader::Load(TLibrary ALibrary) {
  TLoaderState& st = State();
  TLibraryStatus& status = StatusOf(ALibrary);
  const TLibraryItem& item = LibraryItem(ALibrary);
  const std::string formed = GetLibraryName(ALibrary);

  // A handle left from an earlier attempt is reused; only the check and binding are retried.
  if (!status.Handle) {
    std::string path = FolderPart(formed);
    // A folder in the name wins; otherwise LibraryPath is used for non-system libraries, with a
    // slash appended: "/opt/ff" and avutil give "/opt/ff/libavutil.so.59".
    if (path.empty() && !st.LibraryPath.empty() && !item.SysLib) {
      path = st.LibraryPath;
      if (path.back() != '/') path += '/';
    }
    const std::string file = NamePart(formed);
    std::string error;
    void* handle = MyLoadLibrary(path, file, error);
    if (!handle) {
      st.LastErrMsg =
          Format("Load library %s error: %s", (path + file).c_str(), error.c_str());
      // The file name carries the major; say that no other major will do.
      if (item.Version >= 0)
        st.LastErrMsg += Format(" (lib%s major version %d is needed, that of the headers this "
                                "program was built with)",
                                item.Name, item.Version);
      return false;
    }
    status.Handle = handle;
  }

  if (!status.Fixuped) {
    try {
      // The version check comes before Fixup, so no entry is bound from a module of another major.
      CheckVersion(item, formed, status.Handle);
      item.Fixup(formed, status.Handle);
      status.Fixuped = true;
      KeepMappedForLeakReports(status.Handle);
    } catch (const std::exception& e) {
      st.LastErrMsg = e.what();
      // The entries bound before the failing one must not outlive the module.
      item.Unfix();
    }
  }

  // Either failure closes the module as well, leaving no half-loaded library; LastErrMsg keeps the
  // reason.
  if (!status.Fixuped) {
    Unload(ALibrary);
    return false;
  }
  AfterLoad(*this, ALibrary);
  return true;
}

bool TFFLoader::Load(TLibraries ALibraries) {
  MediaAssert(!ALibraries.Empty(), "empty library set", kUnit);
  // Dependencies come before dependants. A failure also unloads members of the set that were
  // loaded before this call.
  for (TLibrary lib : CLibraryOrder) {
    if (ALibraries.Contains(lib) && !Load(lib)) {
      Unload(ALibraries);
      return false;
    }
  }
  return true;
}

bool TFFLoader::Loaded(TLibrary ALibrary) const {
  const TLibraryStatus& status = StatusOf(ALibrary);
  return status.Handle && status.Fixuped;
}

bool TFFLoader::Loaded(TLibraries ALibraries) const {
  MediaAssert(!ALibraries.Empty(), "empty library set", kUnit);
  for (TLibrary lib : CLibraryOrder)
    if (ALibraries.Contains(lib) && !Loaded(lib)) return false;
  return true;
}

void TFFLoader::Unload(TLibrary ALibrary) {
  TLibraryStatus& status = StatusOf(ALibrary);
  // The lock manager is unregistered while avcodec's entries are still bound, before Unfix clears
  // them.
  if (status.Fixuped) {
    if (ALibrary == TLibrary::avCodec && ff::av_lockmgr_register)
      ff::av_lockmgr_register(nullptr);
    LibraryItem(ALibrary).Unfix();
    status.Fixuped = false;
  }
  if (status.Handle) {
    dlclose(status.Handle);
    status.Handle = nullptr;
  }
}

void TFFLoader::Unload(TLibraries ALibraries) {
  MediaAssert(!ALibraries.Empty(), "empty library set", kUnit);
  // Dependants first, so no library is closed while one bound to it is still open.
  for (int i = CLibraryCount - 1; i >= 0; --i)
    if (ALibraries.Contains(CLibraryOrder[i])) Unload(CLibraryOrder[i]);
}

void TFFLoader::CheckLibAV(TLibraries ALibraries) const {
  for (TLibrary lib : CLibraryOrder)
    if (ALibraries.Contains(lib) && !Loaded(lib))
      throw EFFLoadError(Format("Library %s not loaded.", LibraryItem(lib).Name));
}

void* TFFLoader::LibraryHandle(TLibrary ALibrary) const { return StatusOf(ALibrary).Handle; }

namespace {
struct THeldLibraries {
  std::mutex Lock;
  std::condition_variable Released;
  // The number of left-behind threads currently inside the libraries; FFLoadFinalize waits for it
  // to reach zero.
  int Count = 0;
};
THeldLibraries& Held() {
  static THeldLibraries* held = new THeldLibraries;  // threads left behind may outlive statics
  return *held;
}
constexpr auto kLeftBehindWait = std::chrono::seconds(2);
}  // namespace

// The libraries are unloaded before the log state is reset, so messages logged during unloading
// still find the logger.
TFFShutdown::~TFFShutdown() {
  FFLoadFinalize();
  FFLogFinalize();
}

void HoldLibraries() {
  std::lock_guard<std::mutex> l(Held().Lock);
  ++Held().Count;
}

void ReleaseLibraries() {
  std::lock_guard<std::mutex> l(Held().Lock);
  if (--Held().Count == 0) Held().Released.notify_all();
}

void* HoldModuleOf(const void* AAddress) {
  Dl_info info{};
  if (!AAddress || !dladdr(AAddress, &info) || !info.dli_fname) return nullptr;
  // RTLD_NOLOAD only finds a module that is already mapped and adds a reference to it; no new
  // module is loaded.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void DropModule(void* AModule) {
  if (AModule) dlclose(AModule);
}

void FFLoadFinalize() {
  {
    std::unique_lock<std::mutex> l(Held().Lock);
    // If threads still hold the libraries after two seconds, nothing is unloaded or freed.
    if (!Held().Released.wait_for(l, kLeftBehindWait, [] { return Held().Count == 0; })) return;
  }
  // The same two steps as in gUnitLifetime's destructor, done here before the libraries go away.
  RestoreFPEnvironment();
  SetLockManagerDisabled(true);
  FFLoader().Unload(CAllLibraries);
  // The lock records are freed last, after avcodec is closed and its lock manager is disabled.
  FreeMutexRecords();
}

}  // namespace quenlow
