// The media library loader: forms the library file names, loads the libraries (from a private
// folder first, else from the system), binds their entry points (ff_stubs.h), checks their
// versions and unloads them. Loader state is process-wide; TFFLoader is its handle.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "mediart/ffstub.h"

namespace quenlow {

// In loading order: the C library, then the media libraries in dependency order.
enum class TLibrary { myUtil, avUtil, swResample, swScale, avCodec, avFormat, avDevice, avFilter };
inline constexpr int CLibraryCount = 8;
inline constexpr TLibrary CLibraryOrder[CLibraryCount] = {
    TLibrary::myUtil, TLibrary::avUtil,   TLibrary::swResample, TLibrary::swScale,
    TLibrary::avCodec, TLibrary::avFormat, TLibrary::avDevice,  TLibrary::avFilter};

// A set of libraries.
class TLibraries {
 public:
  constexpr TLibraries() = default;
  constexpr TLibraries(std::initializer_list<TLibrary> libs) {
    for (TLibrary l : libs) bits_ |= Bit(l);
  }
  constexpr bool Contains(TLibrary l) const { return (bits_ & Bit(l)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TLibraries&) const = default;

 private:
  static constexpr uint32_t Bit(TLibrary l) { return 1u << static_cast<int>(l); }
  uint32_t bits_ = 0;
};

inline constexpr TLibraries CAllLibraries{TLibrary::myUtil,  TLibrary::avUtil,
                                          TLibrary::swResample, TLibrary::swScale,
                                          TLibrary::avCodec, TLibrary::avFormat,
                                          TLibrary::avDevice, TLibrary::avFilter};
inline constexpr TLibraries CPlayerLibraries = CAllLibraries;
inline constexpr TLibraries CDecoderLibraries{TLibrary::myUtil,     TLibrary::avUtil,
                                              TLibrary::swResample, TLibrary::swScale,
                                              TLibrary::avCodec,    TLibrary::avFormat};

// One constant row per library.
struct TLibraryItem {
  TLibrary Lib;
  const char* Name;          // base name: "avutil" -> libavutil.so.<Version>
  bool SysLib;               // loaded by bare name from the system, never from LibraryPath
  int Version;               // major version of the headers; below 0: none in the file name
  const char* VersionEntry;  // "<name>_version", checked before binding; nullptr: none
  void (*Fixup)(const std::string& ALibFile, void* AHandle);
  void (*Unfix)();
  const std::vector<TStubEntry>& (*Entries)();
};
const TLibraryItem& LibraryItem(TLibrary ALib);

// Routines other units plug in. Each runs after every successful Load of its library, also
// when the library was loaded already; they must skip what they registered before.
struct TLoadHooks {
  std::function<void()> InstallAVLogCallback;     // after avUtil, when InstallLogger is on
  std::function<void()> RegisterUnicodeProtocol;  // after avFormat
  std::function<void()> RegisterRotateFilter;     // after avFilter
};
TLoadHooks& LoadHooks();

class TFFLoader {
 public:
  TFFLoader() = default;

  // The name set for ALib (exactly as set), else "lib" + base name + ".so." + version.
  std::string GetLibraryName(TLibrary ALib) const;
  // Unloads ALib, then stores the name (empty: back to the formed name).
  void SetLibraryName(TLibrary ALib, const std::string& AValue);

  const std::string& LibraryPath() const;
  void SetLibraryPath(const std::string& AValue);

  bool InstallLogger() const { return FInstallLogger; }
  void SetInstallLogger(bool AValue) { FInstallLogger = AValue; }

  // Text of the last failure.
  const std::string& LastErrMsg() const;

  // Loads and binds one library; true when bound.
  bool Load(TLibrary ALibrary);
  // Loads the set in loading order; at the first failure unloads the whole set and returns
  // false. An empty set is a programming error (EAssertionFailed).
  bool Load(TLibraries ALibraries);
  bool Loaded(TLibrary ALibrary) const;
  bool Loaded(TLibraries ALibraries) const;
  void Unload(TLibrary ALibrary);
  void Unload(TLibraries ALibraries);
  // Raises EFFLoadError "Library %s not loaded." for the first library of the set not loaded.
  void CheckLibAV(TLibraries ALibraries) const;

  // The module handle of a loaded library (nullptr when not loaded), for diagnostics.
  void* LibraryHandle(TLibrary ALibrary) const;

 private:
  bool FInstallLogger = true;
};

// The process-wide loader.
TFFLoader& FFLoader();

// Shutdown of the runtime: restores the floating-point environment, disables the lock manager,
// unloads every library and frees the lock records. Call once no media code can run any more.
// A thread left running inside the libraries (HoldLibraries) is waited for a little; while one is
// still there the libraries and lock records stay as they are.
void FFLoadFinalize();

// Made first in a program's main: when main returns, whichever way, the runtime shuts down with
// FFLoadFinalize and FFLogFinalize, after every object main made later (its players among them).
class TFFShutdown {
 public:
  TFFShutdown() = default;
  ~TFFShutdown();
  TFFShutdown(const TFFShutdown&) = delete;
  TFFShutdown& operator=(const TFFShutdown&) = delete;
};

// A thread that outlives its player (a read no stop could break, and the waiter that frees its
// playback) holds the libraries from the moment it is left behind until it has ended.
void HoldLibraries();
void ReleaseLibraries();

// Takes a reference of its own on the shared library that holds AAddress, so the library stays
// mapped until DropModule; nullptr when there is none.
void* HoldModuleOf(const void* AAddress);
void DropModule(void* AModule);

}  // namespace quenlow
