// The decrypting reader behind "stream:" URLs, driven by a fuzzed sequence of reads and seeks
// over a fuzzed container, and compared with a model that decrypts the body block by block.
//
// Input: one byte N (operations, N % 32), N records of 13 bytes (kind, 4-byte count, 8-byte
// offset, little-endian), then the container file.
#include <algorithm>
#include <cstring>

#include "container/reader.h"
#include "fuzz_util.h"

using namespace quenlow;

namespace {

const std::u16string kKey = u"FUZZ";
constexpr size_t kOpSize = 13;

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

  const std::string name = fuzz::ScratchDir() + "/play.quenl";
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
    std::vector<uint8_t> cipher(plain.size(), 0);
    std::memcpy(cipher.data(), file, std::min(cipher.size(), fileSize));
    TAESExpandedKey256 key;
    ExpandAESKeyForDecryption(AESKey256(kKey), key);
    key.Process(cipher.data(), plain.data(), cipher.size());
  }

  int64_t pos = 0;
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < ops; ++i) {
    const uint8_t* op = program + i * kOpSize;
    const int32_t count = Take<int32_t>(op + 1);
    const int64_t offset = Take<int64_t>(op + 5);
    if (op[0] % 2 == 0) {
      // Counts up to four of the reader's 64 KiB slices; the sign is kept.
      const int32_t n = count % (1 << 18);
      buffer.assign(n > 0 ? static_cast<size_t>(n) : 1, 0xAA);
      const int32_t r = reader.ESARead(buffer.data(), n);
      if (n < 0 || pos >= end) {
        FUZZ_CHECK(r == -1);
        continue;
      }
      const int64_t expect = std::clamp<int64_t>(static_cast<int64_t>(fileSize) - pos, 0, n);
      FUZZ_CHECK(r == expect);
      // The plain bytes up to the end of the body, then zero for the rest of the count.
      const size_t body = static_cast<size_t>(std::clamp<int64_t>(end - pos, 0, r));
      FUZZ_CHECK(std::memcmp(buffer.data(), plain.data() + pos, body) == 0);
      FUZZ_CHECK(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(body),
                             buffer.begin() + n, [](uint8_t b) { return b == 0; }));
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
  FUZZ_CHECK(reader.ESARead(buffer.data(), 0) == -1);
  return 0;
}
