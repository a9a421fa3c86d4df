// Helpers every test folder shares: a scratch folder removed with its contents, whole-file
// reads and writes, and deterministic pseudo-random bytes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tsupport {

namespace fs = std::filesystem;

class TempDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the template must be
  // a writable copy; throwing on failure means no TempDir exists without its folder.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quenlow-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Copying is deleted so only one object removes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Only joins a name under the folder; nothing is created on disk.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Truncation drops any longer earlier contents, so the file holds exactly these bytes.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Deterministic pseudo-random bytes (xorshift32).
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  // With seed 0 this gives x = 1, avoiding the all-zero state that xorshift never leaves.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the low 8 bits of the current state.
    b = static_cast<uint8_t>(x);
  }
  return v;
}

}  // namespace tsupport
