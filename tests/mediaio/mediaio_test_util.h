// Helpers shared by the media input adapter tests: a scratch folder, files, a plain in-memory
// stream object, a worker that runs while the main thread serves MySynchronize, and a small
// deterministic WAV file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mediaio/stream_object.h"
#include "mediart/myutils.h"
#include "test_support.h"

namespace iotest {

namespace fs = std::filesystem;

using tsupport::ReadFile;
using tsupport::TempDir;
using tsupport::WriteFile;

// A plain stream object over bytes in memory (no handlers involved).
class TMemoryProtocolStream : public quenlow::TProtocolStream {
 public:
  explicit TMemoryProtocolStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
  int32_t Read(void* buffer, int32_t count) override {
    ++reads;
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(data_.size()) - pos_, 0, count);
    if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return -1; }
  int64_t Seek(int64_t offset, quenlow::TStreamOrigin origin) override {
    const int64_t base = origin == quenlow::TStreamOrigin::soBeginning ? 0
                         : origin == quenlow::TStreamOrigin::soCurrent
                             ? pos_
                             : static_cast<int64_t>(data_.size());
    if (base + offset < 0) return -1;
    return pos_ = base + offset;
  }
  int reads = 0;

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// Runs work on a worker thread while the main thread serves the calls it hands over with
// MySynchronize; returns when the worker is done. An exception of the worker is raised here.
inline void RunOnWorker(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  });
  while (!done) quenlow::CheckSynchronize(10);
  worker.join();
  quenlow::CheckSynchronize();
  if (error) std::rethrow_exception(error);
}

// A PCM WAV file: 16-bit stereo at 8000 Hz, deterministic samples. 3 s = 96,044 bytes, which
// is not a multiple of 16, so an encrypted copy ends with zero fill.
inline std::vector<uint8_t> MakeWav(int seconds = 3) {
  const uint32_t rate = 8000, channels = 2, bytesPerSample = 2;
  const uint32_t dataSize = rate * channels * bytesPerSample * static_cast<uint32_t>(seconds);
  std::vector<uint8_t> out;
  out.reserve(44 + dataSize);
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  put(36 + dataSize, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * bytesPerSample, 4);
  put(channels * bytesPerSample, 2);
  put(bytesPerSample * 8, 2);
  tag("data");
  put(dataSize, 4);
  uint32_t x = 12345;
  for (uint32_t i = 0; i < dataSize; ++i) {
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<uint8_t>(x >> 16));
  }
  return out;
}

}  // namespace iotest
