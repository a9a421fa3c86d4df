// The decrypting reader behind "stream:" URLs, driven by a fuzzed sequence of reads and seeks
// over a fuzzed container, and compared with a model that decrypts the body block by block.
//
// Input: one byte N (operations, N % 32), N records of 13 bytes (kind, 4-byte count, 8-byte
// offset, little-endian), then the container file.
#include <algorithm>
#include <cstring>
#include <memory>

#include "container/reader.h"
#include "fuzz_util.h"

using namespace quenlow;

namespace {

const std::u16string kKey = u"FUZZ";
constexpr size_t kOpSize = 13;
constexpr size_t kMaxCount = size_t(1) << 18;

// The model's key: the password is fixed, so it is expanded once.
const TAESExpandedKey256& ModelKey() {
  static const TAESExpandedKey256 key = [] {
    TAESExpandedKey256 k;
    ExpandAESKeyForDecryption(AESKey256(kKey), k);
    return k;
  }();
  return key;
}

// One read buffer for the whole run. Before each read everything past the requested count is
// poisoned, so a write beyond it is still reported by AddressSanitizer.
uint8_t* ReadBuffer(size_t count) {
  static const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kMaxCount]);
  FUZZ_UNPOISON(buffer.get(), kMaxCount);
  std::memset(buffer.get(), 0xAA, count);
  FUZZ_POISON(buffer.get() + count, kMaxCount - count);
  return buffer.get();
}

// All bytes zero: the first one, and every byte equal to the next.
bool AllZero(const uint8_t* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

template <class T>
T Take(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t ops = data[0] % 32;
  if (size < 1 + ops * kOpSize) return 0;
  const uint8_t* program = data + 1;
  const uint8_t* file = program + ops * kOpSize;
  const size_t fileSize = size - 1 - ops * kOpSize;

  static const std::string name = fuzz::ScratchDir() + "/play.quenl";
  fuzz::WriteFile(name, file, fileSize);

  TDecryptingReader reader;
  reader.FVideoFileName = name;
  reader.FIsEncryptVideo = true;
  reader.FPlayPswdStr = kKey;
  bool opened = false;
  try {
    opened = reader.ESAOpen();
  } catch (const Exception&) {
    FUZZ_CHECK(fileSize < static_cast<size_t>(TVideoHeadSize));
    return 0;
  }
  FUZZ_CHECK(opened == (fileSize > 0));
  if (!opened) return 0;

  // The model: every block of the body decrypted on its own, zero past the end of the file.
  const int64_t end = reader.BodyEnd();
  FUZZ_CHECK(end >= 0 && end + TVideoHeadSize <= static_cast<int64_t>(fileSize));
  std::vector<uint8_t> plain(static_cast<size_t>((end + 15) / 16 * 16), 0);
  if (!plain.empty()) {
    std::memcpy(plain.data(), file, std::min(plain.size(), fileSize));
    ModelKey().Process(plain.data(), plain.data(), plain.size());
  }

  int64_t pos = 0;
  uint8_t* buffer = ReadBuffer(0);
  for (size_t i = 0; i < ops; ++i) {
    const uint8_t* op = program + i * kOpSize;
    const int32_t count = Take<int32_t>(op + 1);
    const int64_t offset = Take<int64_t>(op + 5);
    if (op[0] % 2 == 0) {
      // Counts up to four of the reader's 64 KiB slices; the sign is kept.
      const int32_t n = count % (1 << 18);
      buffer = ReadBuffer(n > 0 ? static_cast<size_t>(n) : 1);
      const int32_t r = reader.ESARead(buffer, n);
      if (n < 0 || pos >= end) {
        FUZZ_CHECK(r == -1);
        continue;
      }
      const int64_t expect = std::clamp<int64_t>(static_cast<int64_t>(fileSize) - pos, 0, n);
      FUZZ_CHECK(r == expect);
      // The plain bytes up to the end of the body, then zero for the rest of the count.
      const size_t body = static_cast<size_t>(std::clamp<int64_t>(end - pos, 0, r));
      FUZZ_CHECK(std::memcmp(buffer, plain.data() + pos, body) == 0);
      FUZZ_CHECK(AllZero(buffer + body, static_cast<size_t>(n) - body));
      pos += r;
    } else {
      const auto origin = static_cast<TSeekOrigin>((op[0] >> 1) % 3);
      const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                           : origin == TSeekOrigin::soCurrent ? pos
                                                              : static_cast<int64_t>(fileSize);
      int64_t target = 0;
      const bool fits = !__builtin_add_overflow(base, offset, &target) && target >= 0;
      const int64_t r = reader.ESASeek(offset, origin);
      FUZZ_CHECK(r == (fits ? target : -1));
      if (fits) pos = target;
    }
  }
  FUZZ_CHECK(reader.ESAWrite(file, 1) == -1);
  reader.ESAClose();
  FUZZ_CHECK(reader.ESARead(ReadBuffer(0), 0) == -1);
  return 0;
}
