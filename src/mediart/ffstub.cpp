/*
 * Loads shared libraries, reads their ELF dependency lists and looks up symbols, turning loader
 * failures into EFFLoadError messages built with Format. MyLoadLibrary either loads a file from a
 * given folder, first loading through LoadFromFolder, recursively, those of its NEEDED libraries
 * that sit in the same folder, or hands the bare name to the system loader. FindStub and
 * FindVariable clear the loader's error state before each lookup so the message they report
 * belongs to that lookup.
 */
#include "mediart/ffstub.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <set>

namespace quenlow {

void MediaAssert(bool condition, const char* what, const char* unit) {
  if (!condition) throw EAssertionFailed(Format("Assertion failed: %s (%s)", what, unit));
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  // A first pass with no buffer only measures, on a copy since a va_list cannot be read twice. For
  // "%d" with 42, n is 2, the buffer gets 3 bytes for the terminator and is cut back to 2; n below
  // 1 gives an empty string.
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap);
  return out;
}

namespace {

std::string LastDlError(const char* fallback) {
  // dlerror returns the loader's last message once and clears it; the fallback covers a failure
  // with no message.
  const char* e = dlerror();
  return e ? e : fallback;
}

std::string JoinPath(const std::string& dir, const std::string& file) {
  // ("lib", "a.so") gives "lib/a.so"; ("lib/", "a.so") and ("", "a.so") get no added '/'.
  if (dir.empty() || dir.back() == '/') return dir + file;
  return dir + "/" + file;
}

bool FileExists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

class Fd {
 public:
  explicit Fd(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  bool ReadAt(uint64_t offset, void* buf, size_t n) const {
    // True only when all n bytes were read; a file that failed to open (fd_ of -1) reads nothing.
    return fd_ >= 0 && ::pread(fd_, buf, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
  }

 private:
  int fd_;
};

// Loads dir/file after the libraries of its NEEDED list that also sit in dir. A dependency of
// the folder that fails to load fails the whole load: the system copy must not stand in for it.
void* LoadFromFolder(const std::string& dir, const std::string& file,
                     std::set<std::string>& visiting, std::string& error) {
  const std::string full = JoinPath(dir, file);
  // visiting spans the whole walk, so a library reached again, through a cycle or a second parent,
  // is not loaded twice.
  visiting.insert(file);
  std::vector<void*> deps;
  bool ok = true;
  for (const std::string& needed : ElfNeeded(full)) {
    // Only dependencies present in dir are loaded here; the rest are left to the system loader
    // when full is opened.
    if (visiting.count(needed) || !FileExists(JoinPath(dir, needed))) continue;
    void* h = LoadFromFolder(dir, needed, visiting, error);
    if (!h) {
      ok = false;
      break;
    }
    deps.push_back(h);
  }
  void* handle = nullptr;
  if (ok) {
    dlerror();
    handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The first failure, in a dependency or here, leaves its message in error and nullptr climbs
    // back up, each level closing the dependencies it opened.
    if (!handle) error = LastDlError("unknown error");
  }
  // The library now holds its own references to what it needs.
  for (void* d : deps) dlclose(d);
  return handle;
}

}  // namespace

void KeepMappedForLeakReports([[maybe_unused]] void* AHandle) {
#if defined(__SANITIZE_ADDRESS__)
  link_map* map = nullptr;
  // A handle whose link map has no file name, such as the main program, is left alone. RTLD_NOLOAD
  // only reopens the mapped library and RTLD_NODELETE keeps it mapped past its last close; the
  // extra reference is then dropped.
  if (dlinfo(AHandle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) return;
  if (void* pinned = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(pinned);
#endif
}

std::vector<std::string> ElfNeeded(const std::string& AFileName) {
  std::vector<std::string> result;
  Fd fd(AFileName);
  Elf64_Ehdr eh;
  // Only 64-bit ELF files with the standard program header size and at most 4096 headers are read;
  // anything else yields no entries.
  if (!fd.ReadAt(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr) ||
      eh.e_phnum > 4096)
    return result;
  std::vector<Elf64_Phdr> ph(eh.e_phnum);
  if (!fd.ReadAt(eh.e_phoff, ph.data(), ph.size() * sizeof(Elf64_Phdr))) return result;

  // Maps an address to a file offset through the loadable segment whose file bytes hold it:
  // address 0x1500 in a segment at address 0x1000 and offset 0x800 lies at offset 0xd00.
  auto vaddrToOffset = [&](uint64_t vaddr, uint64_t& off) {
    for (const auto& p : ph)
      if (p.p_type == PT_LOAD && vaddr >= p.p_vaddr && vaddr < p.p_vaddr + p.p_filesz) {
        off = vaddr - p.p_vaddr + p.p_offset;
        return true;
      }
    return false;
  };

  for (const auto& p : ph) {
    // A dynamic segment above 1 MiB is skipped; a string table above 16 MiB ends the read with no
    // entries.
    if (p.p_type != PT_DYNAMIC || p.p_filesz > (1u << 20)) continue;
    std::vector<Elf64_Dyn> dyn(p.p_filesz / sizeof(Elf64_Dyn));
    if (!fd.ReadAt(p.p_offset, dyn.data(), dyn.size() * sizeof(Elf64_Dyn))) return result;
    uint64_t strtab = 0, strsz = 0;
    std::vector<uint64_t> needed;
    for (const auto& d : dyn) {
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED) needed.push_back(d.d_un.d_val);
      // DT_STRTAB holds an address, not a file offset, hence the mapping below.
      if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
      if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
    }
    uint64_t stroff = 0;
    if (!strtab || !strsz || strsz > (16u << 20) || !vaddrToOffset(strtab, stroff)) return result;
    std::string strings(strsz, '\0');
    if (!fd.ReadAt(stroff, strings.data(), strsz)) return result;
    for (uint64_t idx : needed)
      if (idx < strsz) result.emplace_back(strings.c_str() + idx);
    break;
  }
  return result;
}

void* MyLoadLibrary(const std::string& APath, const std::string& AFile, std::string& AError) {
  AError.clear();
  // The folder is used only when it holds the file; otherwise the bare name goes to the system
  // search even with APath set.
  if (!APath.empty() && FileExists(JoinPath(APath, AFile))) {
    std::set<std::string> visiting;
    return LoadFromFolder(APath, AFile, visiting, AError);
  }
  dlerror();
  void* handle = dlopen(AFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) AError = LastDlError("unknown error");
  return handle;
}

void* FindStub(const std::string& ALibFile, void* AHandle, const char* AName, bool ASilence) {
  dlerror();
  void* addr = dlsym(AHandle, AName);
  // With ASilence a missing symbol gives nullptr instead of an exception.
  if (!addr && !ASilence)
    throw EFFLoadError(Format("Load function %s@%s error: %s", AName, ALibFile.c_str(),
                              LastDlError("symbol is null").c_str()));
  return addr;
}

void* FindVariable(const std::string& ALibFile, void* AHandle, const char* AName,
                   bool ASilence) {
  dlerror();
  void* addr = dlsym(AHandle, AName);
  if (!addr && !ASilence)
    throw EFFLoadError(Format("Load variable %s@%s error: %s", AName, ALibFile.c_str(),
                              LastDlError("symbol is null").c_str()));
  return addr;
}

}  // namespace quenlow
