// Format 2: the document's test vector, random access by chunk, the damage table, and that the
// two formats never take each other's files.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "container/format2.h"
#include "container/reader.h"
#include "container/video_head.h"
#include "test_util.h"

namespace qtest {
namespace {

using namespace quenlow;

// Reads the text two characters at a time as one hex byte. The loop needs both characters of a
// pair, so an odd trailing digit is dropped: "0a1" gives {0x0a}. std::stoi throws
// std::invalid_argument on a pair with no hex digit.
std::vector<uint8_t> Hex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes the high nibble first in lowercase, so 0xAB gives "ab". The test vector values are
// compared as plain strings, so they must be lowercase too.
std::string ToHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

// The SHA-256 digest comes back as 64 lowercase hex characters, in the same form the vector's
// sha256 lines use.
std::string Sha256Hex(const std::vector<uint8_t>& v) {
  uint8_t out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, v.data(), v.size());
  return ToHex(out, sizeof out);
}

// The "key: value" lines of the document's test vector.
std::map<std::string, std::string> DocVector() {
  // If the document cannot be opened, the map stays empty. DocumentTestVector catches this through
  // its header-hex assertion.
  std::ifstream in(QUENLOW_FORMAT2_DOC);
  std::map<std::string, std::string> kv;
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(": ");
    // Keeps only lines whose key before ": " has no space, so prose lines that contain a colon are
    // skipped. A key that appears again overwrites the earlier value.
    if (colon == std::string::npos || line.find(' ') < colon) continue;
    kv[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return kv;
}

// The length mismatch is reported but does not stop the test. A short hex value is zero-padded and
// a long one is truncated to N.
template <size_t N>
std::array<uint8_t, N> Arr(const std::string& hex) {
  auto v = Hex(hex);
  std::array<uint8_t, N> a{};
  EXPECT_EQ(v.size(), N);
  std::memcpy(a.data(), v.data(), std::min(N, v.size()));
  return a;
}

// Holds the container bytes and the password key used to build them, so the test can check the key
// against the vector by itself.
struct Built {
  std::vector<uint8_t> bytes;
  f2::Key passwordKey;
};

Built Build(const std::vector<uint8_t>& plain, const std::string& password, const std::string& name,
            const f2::KdfParams& kdf, const f2::Secrets& s) {
  // MakeHeader needs the password key, so the key is derived first from a default header that
  // carries only the salt (at 48) and the hash parameters (at 36 and 40), where the finished
  // header carries them.
  f2::Header probe;
  std::memcpy(probe.bytes.data() + 48, s.salt.data(), 16);
  for (int i = 0; i < 4; ++i) {
    // The fields are stored little-endian: passes = 3 puts 03 00 00 00 in bytes 36..39.
    probe.bytes[36 + i] = static_cast<uint8_t>(kdf.passes >> (8 * i));
    probe.bytes[40 + i] = static_cast<uint8_t>(kdf.memoryKiB >> (8 * i));
  }
  Built b;
  b.passwordKey = f2::PasswordKey(password, probe);
  const auto header = f2::MakeHeader(kdf, s, b.passwordKey);
  TMemoryStream out;
  size_t pos = 0;
  // Encrypt pulls plaintext through the callback, which copies at most n bytes and returns the
  // count, down to 0 at the end. pos never passes plain.size(), so the subtraction cannot wrap.
  f2::Encrypt(
      [&](uint8_t* buf, int64_t n) {
        const size_t k = std::min(plain.size() - pos, static_cast<size_t>(n));
        std::memcpy(buf, plain.data() + pos, k);
        pos += k;
        return static_cast<int64_t>(k);
      },
      static_cast<int64_t>(plain.size()), name, out, header, s.fileKey, 0, nullptr);
  b.bytes = out.Data();
  return b;
}

f2::Reader MemReader(const std::vector<uint8_t>& data) {
  // The bytes are copied into a shared vector owned by the callback, so the Reader stays valid
  // after a temporary argument such as c.make() is gone.
  auto shared = std::make_shared<std::vector<uint8_t>>(data);
  return f2::Reader(
      [shared](int64_t off, void* buf, int64_t n) -> int64_t {
        // Reads at or past the end return 0, and a read near the end is short: size 100, off 90, n
        // 20 returns 10.
        if (off >= static_cast<int64_t>(shared->size())) return 0;
        const int64_t k = std::min<int64_t>(n, static_cast<int64_t>(shared->size()) - off);
        std::memcpy(buf, shared->data() + off, static_cast<size_t>(k));
        return k;
      },
      static_cast<int64_t>(data.size()));
}

TEST(Format2, DocumentTestVector) {
  auto v = DocVector();
  // Stops the test early if the document holds no vector, instead of failing every comparison
  // below with empty strings.
  ASSERT_FALSE(v["header-hex"].empty()) << "no test vector in " << QUENLOW_FORMAT2_DOC;
  f2::Secrets s;
  s.salt = Arr<16>(v["salt-hex"]);
  s.noncePrefix = Arr<15>(v["nonce-prefix-hex"]);
  s.wrapNonce = Arr<24>(v["wrap-nonce-hex"]);
  s.fileKey = Arr<32>(v["file-key-hex"]);
  std::vector<uint8_t> plain(70000);
  // The plaintext is i % 251 over 70000 bytes. Its digest is checked against plain-sha256 so the
  // test and the document agree on the input.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 251);
  ASSERT_EQ(Sha256Hex(plain), v["plain-sha256"]);
  // The password is given as the hex of its NFC bytes, so the result does not depend on how this
  // source file encodes or normalises text.
  const auto pw = Hex(v["password-nfc-hex"]);
  const f2::KdfParams kdf{static_cast<uint32_t>(std::stoul(v["passes"])), static_cast<uint32_t>(std::stoul(v["memory-kib"]))};
  auto built = Build(plain, std::string(pw.begin(), pw.end()), v["name"], kdf, s);

  EXPECT_EQ(ToHex(built.passwordKey.data(), 32), v["password-key-hex"]);
  EXPECT_EQ(ToHex(built.bytes.data(), f2::kHeaderSize), v["header-hex"]);
  EXPECT_EQ(std::to_string(built.bytes.size()), v["container-size"]);
  EXPECT_EQ(Sha256Hex(built.bytes), v["container-sha256"]);

  // After matching every byte of the vector, the same container must unlock and read back in full.
  auto r = MemReader(built.bytes);
  ASSERT_TRUE(r.Unlock(std::string(pw.begin(), pw.end())));
  EXPECT_EQ(r.Name(), v["name"]);
  EXPECT_EQ(r.SourceSize(), 70000);
  std::vector<uint8_t> back(70000);
  EXPECT_EQ(r.ReadPlain(0, back.data(), 70000), 70000);
  EXPECT_EQ(back, plain);
}

class Format2Files : public ::testing::Test {
 protected:
  // One pass and 8 KiB is the smallest setting HashParametersAreBounded accepts ({1, 7} and {0,
  // ...} are refused). It keeps hashing cheap here.
  static constexpr f2::KdfParams kFast{1, 8};
  // Three full chunks plus 1000 bytes gives four chunks, and the last one is short.
  std::vector<uint8_t> plain = Pattern(3 * f2::kChunkSize + 1000, 7);  // chunks 0..3
  // Each test gets a fresh container under random secrets, so the tests depend on nothing but the
  // plaintext and the password.
  std::vector<uint8_t> container = Build(plain, "Geheim 秘密", "movie.mp4", kFast, f2::Secrets::Random()).bytes;
};

TEST_F(Format2Files, RandomAccessReadsOnlyTheChunksItNeeds) {
  auto r = MemReader(container);
  EXPECT_FALSE(r.Unlock("geheim 秘密")) << "case is kept";
  ASSERT_TRUE(r.Unlock("Geheim 秘密"));
  EXPECT_EQ(r.ChunkCount(), 4);
  EXPECT_EQ(r.PlainSize(), static_cast<int64_t>(plain.size()));
  // A read across a chunk edge, then one in the last chunk, then past the end.
  std::vector<uint8_t> buf(5000);
  // Starts 2500 bytes before the end of chunk 1, so the 5000 bytes read span chunks 1 and 2.
  const int64_t at = 2 * f2::kChunkSize - 2500;
  ASSERT_EQ(r.ReadPlain(at, buf.data(), 5000), 5000);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), plain.begin() + at));
  // Only 10 bytes remain, so the read is short rather than failing.
  ASSERT_EQ(r.ReadPlain(static_cast<int64_t>(plain.size()) - 10, buf.data(), 5000), 10);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10, plain.end() - 10));
  EXPECT_EQ(r.ReadPlain(static_cast<int64_t>(plain.size()), buf.data(), 5000), 0);

  // Damage in chunk 1 does not stop a read of chunk 3: each seek opens only what it reads.
  auto damaged = container;
  // Each stored chunk is kChunkSize bytes plus a tag, so chunk i starts at kBodyStart + i *
  // (kChunkSize + kTagSize). This flips a bit 100 bytes into chunk 1.
  damaged[f2::kBodyStart + (f2::kChunkSize + f2::kTagSize) + 100] ^= 1;
  auto d = MemReader(damaged);
  // The header is intact, so the file key from the good reader still opens it without hashing the
  // password again.
  ASSERT_TRUE(d.UnlockWithKey(r.FileKey()));
  // Offset 3 * kChunkSize is the first byte of chunk 3, which is undamaged.
  EXPECT_EQ(d.ReadPlain(3 * f2::kChunkSize, buf.data(), 100), 100);
  try {
    d.ReadPlain(f2::kChunkSize + 5, buf.data(), 10);
    ADD_FAILURE() << "damaged chunk read";
  } catch (const f2::EDamaged& e) {
    EXPECT_EQ(e.Chunk(), 1);
  }
}

// Each change gives the damage message at the chunk where it happens, never plain bytes past it.
TEST_F(Format2Files, DamageTable) {
  const int64_t step = f2::kChunkSize + f2::kTagSize;
  auto chunkAt = [&](int i) { return container.begin() + f2::kBodyStart + i * step; };
  // where holds the chunk index the exception should report, or one of the EDamaged constants for
  // the header and the name record.
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
    int64_t where;
  };
  // Chunks are bound to their position: swapping chunks 1 and 2 fails at 1. Dropping chunk 3
  // leaves chunk 2 read as the last one, so the failure is at 2. An empty body is reported at
  // chunk 0 instead of reading as an empty file.
  const std::vector<Case> cases = {
      {"bit in the header", [&] { auto c = container; c[50] ^= 0x10; return c; }, f2::EDamaged::kHeaderDamage},
      {"bit in the bound header bytes", [&] { auto c = container; c[20] ^= 1; return c; }, f2::EDamaged::kHeaderDamage},
      {"bit in the name record", [&] { auto c = container; c[f2::kHeaderSize + 3] ^= 1; return c; }, f2::EDamaged::kMetaDamage},
      {"bit in a middle chunk", [&] { auto c = container; c[f2::kBodyStart + 2 * step + 9] ^= 0x80; return c; }, 2},
      {"bit in the last chunk", [&] { auto c = container; c.back() ^= 1; return c; }, 3},
      {"chunks 1 and 2 swapped",
       [&] {
         std::vector<uint8_t> c(container.begin(), chunkAt(1));
         c.insert(c.end(), chunkAt(2), chunkAt(3));
         c.insert(c.end(), chunkAt(1), chunkAt(2));
         c.insert(c.end(), chunkAt(3), container.end());
         return c;
       },
       1},
      {"last chunk cut off", [&] { return std::vector<uint8_t>(container.begin(), chunkAt(3)); }, 2},
      {"last chunk cut short", [&] { return std::vector<uint8_t>(container.begin(), container.end() - 7); }, 3},
      {"a chunk appended",
       [&] {
         auto c = container;
         c.insert(c.end(), chunkAt(1), chunkAt(2));
         return c;
       },
       3},
      {"no chunk at all", [&] { return std::vector<uint8_t>(container.begin(), chunkAt(0)); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 999 marks "no exception", so a case that reads through cleanly fails the comparison below
    // with an empty message.
    int64_t where = 999;
    std::string message;
    try {
      auto r = MemReader(c.make());
      // For the header cases, the damage must be raised as EDamaged by MemReader or Unlock. A
      // plain false from Unlock would end the whole test at this assertion.
      ASSERT_TRUE(r.Unlock("Geheim 秘密"));
      std::vector<uint8_t> sink;
      for (int64_t i = 0; i < r.ChunkCount(); ++i) {
        // Chunks before the damaged one must still return the right plaintext, at offset i *
        // kChunkSize.
        const auto& chunk = r.Chunk(i);
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), plain.begin() + i * f2::kChunkSize))
            << "chunk " << i << " gave wrong plain bytes";
      }
    } catch (const f2::EDamaged& e) {
      where = e.Chunk();
      message = e.what();
    }
    EXPECT_EQ(where, c.where);
    // Every kind of damage ends in the same message text.
    EXPECT_EQ(message, "文件已损坏");
  }
}

TEST_F(Format2Files, PasswordChangeRewritesOnlyTheHeader) {
  auto r = MemReader(container);
  ASSERT_TRUE(r.Unlock("Geheim 秘密"));
  auto s = f2::Secrets::Random();
  // The old header already carries kFast, which is also what Rewrap is given, so only the new salt
  // has to be placed at 48 before the new password key is derived.
  f2::Header probe = r.GetHeader();
  std::memcpy(probe.bytes.data() + 48, s.salt.data(), 16);
  const auto pk = f2::PasswordKey("neu", probe);
  const auto h = f2::Rewrap(r.GetHeader(), r.FileKey(), kFast, s.salt, s.wrapNonce, pk);
  auto changed = container;
  // Only the first kHeaderSize bytes are replaced. The next line confirms that the name record and
  // all chunks are left as they were.
  std::memcpy(changed.data(), h.bytes.data(), f2::kHeaderSize);
  EXPECT_TRUE(std::equal(changed.begin() + f2::kHeaderSize, changed.end(), container.begin() + f2::kHeaderSize));
  auto n = MemReader(changed);
  EXPECT_FALSE(n.Unlock("Geheim 秘密"));
  ASSERT_TRUE(n.Unlock("neu"));
  std::vector<uint8_t> back(plain.size());
  EXPECT_EQ(n.ReadPlain(0, back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(plain.size()));
  EXPECT_EQ(back, plain);
}

// The player's reader serves a format 2 container by its file key, seeks anywhere, and stops
// for good at the first chunk that fails, telling its handler once.
TEST_F(Format2Files, DecryptingReaderServesAndStopsAtDamage) {
  TempDir dir;
  auto damaged = container;
  // Flips a bit inside chunk 2, at the same offset formula as the other damage tests.
  damaged[f2::kBodyStart + 2 * (f2::kChunkSize + f2::kTagSize) + 40] ^= 4;  // chunk 2
  WriteFile(dir / "good.quenl", container);
  WriteFile(dir / "bad.quenl", damaged);
  auto r = MemReader(container);
  ASSERT_TRUE(r.Unlock("Geheim 秘密"));

  TDecryptingReader reader;
  reader.FIsEncryptVideo = true;
  reader.FVideoFileName = dir / "good.quenl";
  // Opening a format 2 file without FFileKey2 set throws instead of returning false.
  EXPECT_THROW(reader.ESAOpen(), EContainerError) << "no file key";
  reader.FFileKey2 = r.FileKey();
  ASSERT_TRUE(reader.ESAOpen());
  EXPECT_TRUE(reader.IsFormat2());
  // Sizes and positions are in plaintext bytes, not container bytes.
  EXPECT_EQ(reader.ESASeek(0, TSeekOrigin::soEnd), static_cast<int64_t>(plain.size()));
  ASSERT_EQ(reader.ESASeek(-100, TSeekOrigin::soCurrent), static_cast<int64_t>(plain.size()) - 100);
  std::vector<uint8_t> buf(300);
  // Only 100 bytes remain, so the read returns 100. A read at the end then returns -1 rather than
  // 0, unlike Reader::ReadPlain.
  ASSERT_EQ(reader.ESARead(buf.data(), 300), 100);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 100, plain.end() - 100));
  EXPECT_EQ(reader.ESARead(buf.data(), 300), -1);
  // A negative absolute position is refused with -1.
  EXPECT_EQ(reader.ESASeek(-1, TSeekOrigin::soBeginning), -1);

  std::vector<int64_t> told;
  reader.OnDamaged = [&](const f2::EDamaged& e) { told.push_back(e.Chunk()); };
  reader.FVideoFileName = dir / "bad.quenl";
  // The same reader is reopened on the damaged file, and the file key set above still applies
  // because both files share it.
  ASSERT_TRUE(reader.ESAOpen());
  ASSERT_EQ(reader.ESASeek(2 * f2::kChunkSize - 50, TSeekOrigin::soBeginning), 2 * f2::kChunkSize - 50);
  // Position 2 * kChunkSize - 50 plus 40 bytes ends 10 bytes before chunk 2.
  EXPECT_EQ(reader.ESARead(buf.data(), 40), 40);  // still in chunk 1
  // This read would need chunk 2, so the whole read fails with -1 and no partial count of 10 is
  // returned.
  EXPECT_EQ(reader.ESARead(buf.data(), 40), -1);  // crosses into chunk 2
  EXPECT_TRUE(reader.Damaged());
  reader.ESASeek(0, TSeekOrigin::soBeginning);
  // Seeking back to clean data does not lift the stop.
  EXPECT_EQ(reader.ESARead(buf.data(), 40), -1) << "nothing more after the damage";
  // The handler was called exactly once, for chunk 2, even though two reads failed.
  EXPECT_EQ(told, std::vector<int64_t>{2});
  reader.ESAClose();
}

// A format 2 file is no format 1 container and the other way round.
TEST_F(Format2Files, FormatsRefuseEachOther) {
  TempDir dir;
  WriteFile(dir / "two.quenl", container);
  // Each format's check accepts its own file and refuses the other's. The format 1 file is made
  // from the same plaintext with the password ABC.
  EXPECT_TRUE(f2::IsFormat2File(dir / "two.quenl"));
  EXPECT_FALSE(IsEncryptVideoFile(dir / "two.quenl"));
  RecordingHost host;
  WriteFile(dir / "plain.mp4", plain);
  EncryptVideoFile256(dir / "plain.mp4", dir / "one.quenl", u"ABC", 0, host);
  EXPECT_TRUE(IsEncryptVideoFile(dir / "one.quenl"));
  EXPECT_FALSE(f2::IsFormat2File(dir / "one.quenl"));
}

// Sizes around the chunk and batch edges (chunks are sealed and opened sixteen at a time, with
// one read ahead): the last flag lands on the right chunk and every byte comes back, chunk by
// chunk and in the batches the file decryption reads.
TEST(Format2, RoundTripAroundChunkAndBatchEdges) {
  const int64_t c = f2::kChunkSize;
  // With C = kChunkSize, the sizes give 1, 1, 2, 16, 17, 17, 17, 18 and 34 chunks, covering one
  // past each edge of a 16-chunk batch.
  for (int64_t size : {int64_t{1}, c, c + 1, 16 * c, 16 * c + 1, 16 * c + 5, 17 * c, 17 * c + 3, 33 * c + 7}) {
    SCOPED_TRACE(size);
    const auto plain = Pattern(static_cast<size_t>(size), static_cast<uint32_t>(size));
    auto s = f2::Secrets::Random();
    const auto built = Build(plain, "pw", "x.bin", {1, 8}, s);
    auto r = MemReader(built.bytes);
    ASSERT_TRUE(r.Unlock("pw"));
    // Rounds up: C + 1 bytes gives 2 chunks, 16C gives exactly 16.
    EXPECT_EQ(r.ChunkCount(), (size + c - 1) / c);
    EXPECT_EQ(r.PlainSize(), size);
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> back, single;
    // Reads in batches of up to 16. For 33C + 7 bytes (34 chunks) the batches are 16, 16 and 2.
    for (int64_t i = 0; i < r.ChunkCount(); i += 16) {
      r.Chunks(i, std::min<int64_t>(16, r.ChunkCount() - i), chunks);
      for (const auto& ch : chunks) back.insert(back.end(), ch.begin(), ch.end());
    }
    EXPECT_EQ(back, plain);
    for (int64_t i = 0; i < r.ChunkCount(); ++i) {
      const auto& ch = r.Chunk(i);
      single.insert(single.end(), ch.begin(), ch.end());
    }
    EXPECT_EQ(single, plain);
    // The last chunk alone opens only as the last one.
    auto cut = built.bytes;
    // Cuts the file just before the last stored chunk, so the former second-to-last chunk, which
    // was not sealed as last, becomes the final one.
    cut.resize(static_cast<size_t>(f2::kBodyStart + (r.ChunkCount() - 1) * (c + f2::kTagSize)));
    // A one-chunk file would be left with no chunk at all, and that case is covered by
    // DamageTable.
    if (r.ChunkCount() > 1) {
      auto t = MemReader(cut);
      ASSERT_TRUE(t.UnlockWithKey(r.FileKey()));
      EXPECT_THROW(t.Chunks(0, t.ChunkCount(), chunks), f2::EDamaged);
    }
  }
}

// Files of more than one batch go through the reading and the sealing/opening thread: the
// output is byte-identical, damage past the first batches is raised at its chunk with nothing
// of it or after it written, and a stop between batches ends a decryption early.
TEST(Format2, FilesOfManyBatchesRoundTripAndStopAtDamage) {
  qtest::TempDir dir;
  // 40 full chunks plus 123 bytes gives 41 chunks, in batches of 16, 16 and 9.
  const auto plain = Pattern(40 * f2::kChunkSize + 123, 3);  // 41 chunks: three batches
  WriteFile(dir / "src.bin", plain);
  RecordingHost host;
  f2::EncryptFile(dir / "src.bin", dir / "box.quenl", "pw", {1, 8}, 0, host);
  EXPECT_EQ(host.cells[0], "100%");
  auto r = f2::Reader::ForFile(dir / "box.quenl");
  ASSERT_TRUE(r->Unlock("pw"));
  ASSERT_EQ(r->ChunkCount(), 41);
  f2::DecryptFile(*r, dir / "out.bin", 0, host);
  EXPECT_EQ(ReadFile(dir / "out.bin"), plain);

  auto bytes = ReadFile(dir / "box.quenl");
  // Chunk 37 lies in the third batch, which holds chunks 32 to 40.
  bytes[f2::kBodyStart + 37 * (f2::kChunkSize + f2::kTagSize) + 9] ^= 0x40;  // chunk 37, third batch
  WriteFile(dir / "bad.quenl", bytes);
  auto bad = f2::Reader::ForFile(dir / "bad.quenl");
  ASSERT_TRUE(bad->UnlockWithKey(r->FileKey()));
  try {
    f2::DecryptFile(*bad, dir / "bad.bin", 0, host);
    ADD_FAILURE() << "damage not found";
  } catch (const f2::EDamaged& e) {
    EXPECT_EQ(e.Chunk(), 37);
  }
  // Chunks 32 to 36 are clean but share a batch with the damage, so at most the first two batches,
  // 32 chunks, may reach the output.
  EXPECT_LE(ReadFile(dir / "bad.bin").size(), size_t{32} * f2::kChunkSize) << "nothing of the third batch";

  RecordingHost stopper;
  // With stopAfter set to 1, the output holds exactly the first batch of 16 chunks, and it matches
  // the plaintext.
  stopper.stopAfter = 1;
  f2::DecryptFile(*r, dir / "part.bin", 0, stopper);
  const auto part = ReadFile(dir / "part.bin");
  EXPECT_EQ(part.size(), size_t{16} * f2::kChunkSize);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), plain.begin()));
}

// A header is read before any password is known: parameters past the bounds (memory, passes,
// their product) are refused as a damaged header, before any hash could allocate or run.
TEST(Format2, HashParametersAreBounded) {
  struct Case {
    f2::KdfParams kdf;
    bool accepted;
  };
  // Memory is counted in KiB, so 1024 * 1024 KiB is 1 GiB.
  const uint32_t gib = 1024 * 1024;
  // The cases fit passes from 1 to 16, memory from 8 KiB to 1 GiB, and passes times memory up to 3
  // GiB. {3, gib} and {16, 192 MiB} both reach 3 GiB and pass, while {4, gib} reaches 4 GiB and
  // fails.
  for (const auto& [kdf, accepted] : {Case{{2, 256 * 1024}, true}, Case{{3, 64 * 1024}, true}, Case{{1, 8}, true},
                                      Case{{3, gib}, true}, Case{{16, 192 * 1024}, true}, Case{{4, gib}, false},
                                      Case{{1, gib + 1}, false}, Case{{1, 4 * gib}, false}, Case{{17, 8}, false},
                                      Case{{64, 64 * 1024}, false}, Case{{0, 64 * 1024}, false}, Case{{1, 7}, false}}) {
    SCOPED_TRACE(std::to_string(kdf.passes) + " passes, " + std::to_string(kdf.memoryKiB) + " KiB");
    EXPECT_EQ(f2::KdfAccepted(kdf), accepted);
    // Parsing needs no password, so the header is built without a real password key.
    const auto header = f2::MakeHeader(kdf, f2::Secrets::Random(), f2::Key{});
    if (accepted) {
      EXPECT_EQ(f2::ParseHeader(header.bytes.data(), header.bytes.size()).Kdf().memoryKiB, kdf.memoryKiB);
    } else {
      // Parameters past the bounds raise EDamaged from ParseHeader itself, before any key
      // derivation.
      EXPECT_THROW(f2::ParseHeader(header.bytes.data(), header.bytes.size()), f2::EDamaged);
    }
  }
}

TEST(Format2, PasswordRule) {
  // Empty is refused. The 256-byte ASCII string passes and the 257-byte one fails.
  EXPECT_FALSE(f2::PasswordAllowed(""));
  EXPECT_TRUE(f2::PasswordAllowed("a"));
  EXPECT_TRUE(f2::PasswordAllowed(std::string(256, 'x')));
  EXPECT_FALSE(f2::PasswordAllowed(std::string(257, 'x')));
  // Length here is not capped at sixteen units, and any valid UTF-8 is allowed.
  EXPECT_TRUE(f2::PasswordAllowed("密码 Pässwort with spaces and a long tail beyond sixteen"));
  // A lone lead byte and an encoded surrogate are not valid UTF-8, so both are refused.
  EXPECT_FALSE(f2::PasswordAllowed("bad \xC3"));
  EXPECT_FALSE(f2::PasswordAllowed("\xED\xA0\x80"));  // a surrogate in UTF-8
}

}  // namespace
}  // namespace qtest
