// The format 2 header and chunk reader. The first byte picks the mode:
//  - odd: the rest is a container as found on disk; when it starts with the magic its header
//    sum is made right, so the fields behind the sum are reached. It is read with the fixed
//    password when its header asks for the cheapest hash (1 pass, 8 KiB: the unwrapping of the
//    file key is fuzzed too), else with the fixed file key: every read ends in plain bytes or in
//    EDamaged, never elsewhere.
//  - even: the rest is plain data; a container of it is made with the fixed key and password,
//    edited by the edits the data's first bytes describe (bit flips, cuts, chunk swaps,
//    appends), and read. Every chunk the reader opens holds exactly the plain bytes of that
//    chunk number, and an unedited container gives all of them back.
// Executions are kept cheap: the reader is told to accept chunks of kFuzzChunk bytes (the header
// carries the size; real containers have 64 KiB), so a few kilobytes make containers of many
// chunks, and the password key is derived once per process.
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "fuzz_format2_fixed.h"
#include "fuzz_util.h"

using namespace quenlow;
using namespace quenlow::fuzz_f2;

namespace {

// Opens r: with the password when its header asks for the cheapest hash (its key derived once
// when the salt is the fixed one), else with the file key. False when the password does not
// open the header; then nothing is unlocked.
bool Unlock(f2::Reader& r) {
  const auto& h = r.GetHeader();
  const auto kdf = h.Kdf();
  if (kdf.passes == kCheapest.passes && kdf.memoryKiB == kCheapest.memoryKiB) {
    const bool fixedSalt = std::equal(h.Salt(), h.Salt() + 16, FixedHeader().Salt());
    const bool ok = fixedSalt ? r.UnlockWithPasswordKey(FixedPasswordKey()) : r.Unlock(kPassword);
    FUZZ_CHECK(ok == r.Unlocked());
    FUZZ_CHECK(!ok || r.FileKey() == FixedKey());
    return ok;
  }
  return r.UnlockWithKey(FixedKey());
}

f2::Reader MemReader(const std::vector<uint8_t>& c) {
  return f2::Reader(
      [&c](int64_t off, void* buf, int64_t n) -> int64_t {
        if (off < 0 || n < 0 || off >= static_cast<int64_t>(c.size())) return 0;
        const int64_t k = std::min<int64_t>(n, static_cast<int64_t>(c.size()) - off);
        std::memcpy(buf, c.data() + off, static_cast<size_t>(k));
        return k;
      },
      static_cast<int64_t>(c.size()));
}

constexpr int64_t kNone = -100;

// Reads every chunk and a few ranges; returns the chunks that opened (their plain bytes).
std::vector<std::vector<uint8_t>> ReadAll(f2::Reader& r, bool& damaged) {
  std::vector<std::vector<uint8_t>> chunks;
  chunks.reserve(8);
  damaged = false;
  // The batch path first: the first chunk it calls damaged is the one the single path stops at.
  int64_t batchDamage = kNone;
  std::vector<std::vector<uint8_t>> batch;
  try {
    if (!Unlock(r)) return chunks;
    for (int64_t i = 0; i < r.ChunkCount(); i += 5) {
      r.Chunks(i, std::min<int64_t>(5, r.ChunkCount() - i), batch);
      for (const auto& b : batch) chunks.push_back(b);
    }
  } catch (const f2::EDamaged& e) {
    batchDamage = e.Chunk();
  }
  const auto fromBatches = std::move(chunks);
  chunks.clear();
  try {
    if (!Unlock(r)) return chunks;
    const uint32_t cs = r.GetHeader().ChunkSize();
    FUZZ_CHECK(r.PlainSize() >= 0);
    FUZZ_CHECK(r.ChunkCount() == 0 || r.PlainSize() <= r.ChunkCount() * int64_t{cs});
    for (int64_t i = 0; i < r.ChunkCount(); ++i) {
      const auto& c = r.Chunk(i);
      FUZZ_CHECK(c.size() <= cs);
      FUZZ_CHECK(i == r.ChunkCount() - 1 || c.size() == cs);
      chunks.push_back(c);
    }
    uint8_t buf[300];
    for (int64_t at : {int64_t{0}, r.PlainSize() / 2, r.PlainSize() - 150, r.PlainSize()}) {
      const int64_t n = r.ReadPlain(at, buf, sizeof buf);
      FUZZ_CHECK(n >= 0 && n <= static_cast<int64_t>(sizeof buf));
      FUZZ_CHECK(at < 0 || at >= r.PlainSize() || n == std::min<int64_t>(sizeof buf, r.PlainSize() - at));
    }
  } catch (const f2::EDamaged& e) {
    FUZZ_CHECK(std::string(e.what()) == f2::kDamagedMessage);
    FUZZ_CHECK(e.Chunk() >= f2::EDamaged::kMetaDamage && e.Chunk() <= r.ChunkCount());
    damaged = true;
    // The single path read the ranges after the chunks; a chunk it stopped at is the batch's.
    FUZZ_CHECK(e.Chunk() < 0 || e.Chunk() == batchDamage);
  }
  if (!damaged) FUZZ_CHECK(batchDamage == kNone && fromBatches == chunks);
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (sodium_init() < 0) return false;
    f2::SetTestChunkSize(kFuzzChunk);
    return true;
  }();
  if (size < 1 || !ready) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;

  if (mode & 1) {
    std::vector<uint8_t> c(data, data + size);
    if (c.size() >= static_cast<size_t>(f2::kHeaderSize) && f2::HasMagic(c.data(), c.size()))
      crypto_generichash(c.data() + f2::kSumOffset, 32, c.data(), f2::kSumOffset, nullptr, 0);
    try {
      auto r = MemReader(c);
      bool damaged = false;
      ReadAll(r, damaged);
    } catch (const f2::EDamaged& e) {
      FUZZ_CHECK(e.Chunk() == f2::EDamaged::kHeaderDamage);
    }
    return 0;
  }

  // Edits: up to 3 of 5 bytes each (kind, position as 3 bytes, argument), then the plain data.
  const size_t edits = size ? std::min<size_t>(data[0] % 4, (size - 1) / 5) : 0;
  const uint8_t* plan = data + 1;
  const uint8_t* plainBegin = size ? data + 1 + edits * 5 : data;
  const std::vector<uint8_t> plain(plainBegin, data + size);
  if (plain.empty()) return 0;

  const f2::Header& header = FixedHeader();
  TMemoryStream out;
  size_t pos = 0;
  f2::Encrypt(
      [&](uint8_t* b, int64_t n) {
        const size_t k = std::min(plain.size() - pos, static_cast<size_t>(n));
        std::memcpy(b, plain.data() + pos, k);
        pos += k;
        return static_cast<int64_t>(k);
      },
      static_cast<int64_t>(plain.size()), "fuzz.mp4", out, header, FixedKey(), 0, nullptr);
  std::vector<uint8_t> c = out.Data();
  const std::vector<uint8_t> original = c;

  const size_t step = kFuzzChunk + f2::kTagSize;
  for (size_t e = 0; e < edits; ++e) {
    const uint8_t* p = plan + e * 5;
    const size_t at = (size_t{p[1]} | size_t{p[2]} << 8 | size_t{p[3]} << 16) % std::max<size_t>(c.size(), 1);
    switch (p[0] % 4) {
      case 0: c[at] ^= static_cast<uint8_t>(1u << (p[4] % 8)); break;
      case 1: c.resize(at); break;
      case 2: {  // swap two chunks when both are whole
        const size_t n = c.size() > static_cast<size_t>(f2::kBodyStart) ? (c.size() - f2::kBodyStart) / step : 0;
        if (n >= 2) {
          const size_t a = at % n, b = p[4] % n;
          std::swap_ranges(c.begin() + f2::kBodyStart + a * step, c.begin() + f2::kBodyStart + (a + 1) * step,
                           c.begin() + f2::kBodyStart + b * step);
        }
        break;
      }
      default: {  // append a copy of some of the container's own bytes
        const size_t len = std::min(c.size() - at, size_t{p[4]} * 3 + 1);
        std::vector<uint8_t> piece(c.begin() + at, c.begin() + at + len);
        c.insert(c.end(), piece.begin(), piece.end());
      }
    }
  }

  try {
    auto r = MemReader(c);
    bool damaged = false;
    const auto chunks = ReadAll(r, damaged);
    for (size_t i = 0; i < chunks.size(); ++i) {
      FUZZ_CHECK(i * kFuzzChunk + chunks[i].size() <= plain.size());
      FUZZ_CHECK(std::equal(chunks[i].begin(), chunks[i].end(), plain.begin() + i * kFuzzChunk));
    }
    if (c == original) {
      FUZZ_CHECK(!damaged && r.Unlocked());
      FUZZ_CHECK(r.PlainSize() == static_cast<int64_t>(plain.size()) && r.Name() == "fuzz.mp4");
      FUZZ_CHECK(chunks.size() == (plain.size() + kFuzzChunk - 1) / kFuzzChunk);
    } else if (!damaged && r.Unlocked()) {
      // Undamaged after an edit only when the edit changed nothing the reader uses.
      FUZZ_CHECK(r.PlainSize() == static_cast<int64_t>(plain.size()));
    }
  } catch (const f2::EDamaged& e) {
    FUZZ_CHECK(c != original);
    FUZZ_CHECK(e.Chunk() == f2::EDamaged::kHeaderDamage);
  }
  return 0;
}
