// Helpers shared by the container tests: a scratch folder, file I/O, and a host that records.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "container/crypt_host.h"

namespace qtest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quenlow-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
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

// Deterministic pseudo-random bytes.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

// Records every progress change, and can stop after a given number of chunks.
class RecordingHost : public quenlow::ICryptHost {
 public:
  std::map<int, std::string> cells;
  std::vector<std::string> changes;
  int chunks = 0;
  int stopAfter = -1;  // chunks after which StopRequested turns true
  std::function<void()> onPump;

  std::string ProgressText(int index) override { return cells.count(index) ? cells[index] : "0%"; }
  void SetProgressText(int index, const std::string& text) override {
    cells[index] = text;
    changes.push_back(text);
  }
  bool StopRequested() override {
    ++chunks;
    return stopAfter >= 0 && chunks >= stopAfter;
  }
  void ProcessMessages() override {
    if (onPump) onPump();
  }
};

}  // namespace qtest
