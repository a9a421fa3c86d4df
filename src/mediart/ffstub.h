// Binding primitives: load a shared library, look up entry points and data symbols by name.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quenlow {

// A library or one of its symbols could not be loaded or bound; what() is the message that
// becomes the loader's LastErrMsg.
class EFFLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A programming error of the media runtime (an empty library set, a corrupt lock list...).
// The message names the unit, e.g. "Assertion failed: ... (Src/FFLoad)".
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
void MediaAssert(bool condition, const char* what, const char* unit);

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Loads AFile. When APath is not empty and APath/AFile exists, that file is loaded, after the
// libraries it needs that also sit in APath (so a private folder's libraries bind to each other,
// never to a second copy from the system); otherwise AFile is loaded by bare name through the
// system search. Returns the handle, or nullptr with the loader's message in AError.
void* MyLoadLibrary(const std::string& APath, const std::string& AFile, std::string& AError);

// Under AddressSanitizer a library that loaded and bound stays mapped when it is unloaded: a
// leak found at exit can then still name the library it was allocated in, and be told from the
// project's own. (A library that failed its checks is unloaded for real, so that another file
// of the same name can take its place.) Does nothing in other builds.
void KeepMappedForLeakReports(void* AHandle);

// The NEEDED entries of an ELF shared object (empty when the file is no readable ELF file).
std::vector<std::string> ElfNeeded(const std::string& AFileName);

// Looks up AName in AHandle. A missing entry raises EFFLoadError
// "Load function %s@%s error: %s" unless ASilence (then the stub is left null).
void* FindStub(const std::string& ALibFile, void* AHandle, const char* AName, bool ASilence);
// The same for a data symbol: "Load variable %s@%s error: %s".
void* FindVariable(const std::string& ALibFile, void* AHandle, const char* AName, bool ASilence);

template <class F>
void FixupStub(const std::string& ALibFile, void* AHandle, const char* AName, F& VStub,
               bool ASilence = false) {
  VStub = reinterpret_cast<F>(FindStub(ALibFile, AHandle, AName, ASilence));
}

template <class T>
void LoadVariable(const std::string& ALibFile, void* AHandle, const char* AName, T*& VVar,
                  bool ASilence = false) {
  VVar = static_cast<T*>(FindVariable(ALibFile, AHandle, AName, ASilence));
}

// One bound entry of a library, for diagnostics and tests.
struct TStubEntry {
  const char* Name;
  bool (*Bound)();
};

}  // namespace quenlow

// Declares one pointer per entry of an X-macro list, typed after the library's own declaration:
//   namespace ff { inline decltype(&::av_read_frame) av_read_frame = nullptr; }
#define QUENLOW_FF_DECLARE_STUB(name) inline decltype(&::name) name = nullptr;

// Defines <Prefix>FixupStubs (binds the list in order; the first missing entry raises),
// <Prefix>UnfixStubs (clears them) and <Prefix>Entries (names and bound state) for a list.
#define QUENLOW_FF_DEFINE_STUB_PROCS(Prefix, LIST)                                          \
  void Prefix##FixupStubs(const std::string& ALibFile, void* AHandle) {                     \
    LIST(QUENLOW_FF_FIXUP_ONE)                                                              \
  }                                                                                         \
  void Prefix##UnfixStubs() { LIST(QUENLOW_FF_UNFIX_ONE) }                                  \
  const std::vector<TStubEntry>& Prefix##Entries() {                                        \
    static const std::vector<TStubEntry> entries = {LIST(QUENLOW_FF_ENTRY_ONE)};            \
    return entries;                                                                         \
  }
#define QUENLOW_FF_FIXUP_ONE(name) FixupStub(ALibFile, AHandle, #name, ::ff::name);
#define QUENLOW_FF_UNFIX_ONE(name) ::ff::name = nullptr;
#define QUENLOW_FF_ENTRY_ONE(name) TStubEntry{#name, [] { return ::ff::name != nullptr; }},

// Declarations matching QUENLOW_FF_DEFINE_STUB_PROCS.
#define QUENLOW_FF_DECLARE_STUB_PROCS(Prefix)                                  \
  void Prefix##FixupStubs(const std::string& ALibFile, void* AHandle);         \
  void Prefix##UnfixStubs();                                                   \
  const std::vector<TStubEntry>& Prefix##Entries();
