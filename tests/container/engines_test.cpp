/*
 * Tests the engines that turn a file into an encrypted container and back. A container is an AES
 * body, written in chunks, followed by a trailer of TVideoHeadSize bytes that records the source
 * size, the body size, the version and the stored file name. A host object gets progress text per
 * chunk and can ask for a stop; RecordingHost counts chunks, keeps the progress cell and stops
 * after stopAfter chunks. Other tests cover the inspection helpers, locked files, writing over the
 * source and damaged trailer fields.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>

#include "container/engines.h"
#include "container/text.h"
#include "test_util.h"

using namespace quenlow;

namespace {

// Writes data as dir/name, encrypts it to name + ".quenl" with the given key and a throwaway host,
// and returns the container path.
std::string MakeContainer(const qtest::TempDir& dir, const std::string& name, const std::vector<uint8_t>& data,
                          std::u16string_view key = u"PASS") {
  std::string src = dir / name;
  qtest::WriteFile(src, data);
  std::string dst = src + ".quenl";
  qtest::RecordingHost host;
  EncryptVideoFile256(src, dst, key, 0, host);
  return dst;
}

// Overwrites a little-endian integer of width bytes inside the trailer, the last TVideoHeadSize
// bytes of the file; offsetInHead counts from the trailer's first byte.
void PutTrailerField(const std::string& path, int offsetInHead, int64_t value, int width) {
  auto bytes = qtest::ReadFile(path);
  size_t at = bytes.size() - TVideoHeadSize + offsetInHead;
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  qtest::WriteFile(path, bytes);
}

}  // namespace

TEST(Engines, ChunkRule) {
  // The cases fit a hundredth of the size rounded down to whole 16-byte blocks, at most 32,000:
  // 1,000,000 gives 10,000, and 3,200,000 already reaches the cap.
  EXPECT_EQ(ChunkSizeFor(1'000'000), 10'000);
  EXPECT_EQ(ChunkSizeFor(10'000'000), 32'000);
  EXPECT_EQ(ChunkSizeFor(3'200'000), 32'000);
  // Below 1,600 bytes the rule gives nothing; one block keeps the loop moving.
  EXPECT_EQ(ChunkSizeFor(1'599), 16);
  EXPECT_EQ(ChunkSizeFor(0), 16);
}

TEST(Engines, RoundTripSizesAndBodyLayout) {
  qtest::TempDir dir;
  // Sizes at the block edges (15, 16, 17), at the 1,600-byte chunk threshold and above the chunk
  // cap.
  for (size_t size : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(32), size_t(1599), size_t(1600),
                      size_t(100'001), size_t(3'200'017)}) {
    auto data = qtest::Pattern(size, static_cast<uint32_t>(size));
    std::string c = MakeContainer(dir, "v" + std::to_string(size) + ".mp4", data);
    // The body is the source rounded up to 16 bytes: 17 gives 32 and 1599 gives 1600.
    int64_t body = static_cast<int64_t>((size + 15) / 16 * 16);
    EXPECT_EQ(GetFileSizeEx(c), body + TVideoHeadSize) << size;
    auto head = ReadVideoHead(c);
    EXPECT_EQ(head->SourVideoSize, static_cast<int64_t>(size));
    EXPECT_EQ(head->EncryptVideoSize, body);
    EXPECT_EQ(head->Version, VideoFileVersion);

    // The body is the block rule applied to the whole file, whatever the chunking.
    TMemoryStream plain(data), cipher;
    EncryptAESStreamECB(plain, 0, AESKey256(u"PASS"), cipher);
    auto bytes = qtest::ReadFile(c);
    EXPECT_TRUE(std::equal(cipher.Data().begin(), cipher.Data().end(), bytes.begin())) << size;

    qtest::RecordingHost host;
    DecryptVideoFile256(c, c + ".out", u"PASS", 0, host);
    EXPECT_EQ(qtest::ReadFile(c + ".out"), data) << size;
    // cells[0] holds the last progress text, which reads 100% after a full run.
    EXPECT_EQ(host.cells[0], "100%") << size;
  }
}

TEST(Engines, EmptySourceGivesBareTrailerAndEmptyOutput) {
  qtest::TempDir dir;
  std::string c = MakeContainer(dir, "empty.mp4", {});
  // With no data the file is the trailer alone, so TVideoHeadSize is 664 bytes.
  EXPECT_EQ(GetFileSizeEx(c), 664);
  auto head = ReadVideoHead(c);
  EXPECT_EQ(head->SourVideoSize, 0);
  EXPECT_EQ(head->EncryptVideoSize, 0);
  qtest::RecordingHost host;
  DecryptVideoFile256(c, dir / "out", u"PASS", 0, host);
  EXPECT_EQ(GetFileSizeEx(dir / "out"), 0);
}

TEST(Engines, DeterministicAndSourceUntouched) {
  qtest::TempDir dir;
  auto data = qtest::Pattern(50'000);
  std::string a = MakeContainer(dir, "a.mp4", data);
  auto first = qtest::ReadFile(a);
  qtest::RecordingHost host;
  EncryptVideoFile256(dir / "a.mp4", dir / "b.quenl", u"PASS", 0, host);
  // The same source and key give byte-identical containers, so nothing in the output varies
  // between runs.
  EXPECT_EQ(qtest::ReadFile(dir / "b.quenl"), first);
  EXPECT_EQ(qtest::ReadFile(dir / "a.mp4"), data);
}

TEST(Engines, ProgressRewrittenOnlyWhenTextChanges) {
  qtest::TempDir dir;
  auto data = qtest::Pattern(1'000'000);
  qtest::WriteFile(dir / "m.mp4", data);
  qtest::RecordingHost host;
  EncryptVideoFile256(dir / "m.mp4", dir / "m.quenl", u"K", 3, host);
  // 100 chunks of 10,000 bytes: one change per percent, 1% .. 100%.
  ASSERT_EQ(host.changes.size(), 100u);
  EXPECT_EQ(host.changes.front(), "1%");
  EXPECT_EQ(host.changes.back(), "100%");
  EXPECT_EQ(host.chunks, 100);

  // 5,000 bytes in 48-byte chunks: several chunks share a percentage, and the first one
  // (0%) matches the cell as it starts, so it is never rewritten.
  qtest::WriteFile(dir / "s.mp4", qtest::Pattern(5000));
  qtest::RecordingHost small;
  EncryptVideoFile256(dir / "s.mp4", dir / "s.quenl", u"K", 0, small);
  // With 48-byte chunks, 5,000 bytes need 105 chunks, the last one short.
  EXPECT_EQ(small.chunks, 105);
  ASSERT_EQ(small.changes.size(), 100u);
  EXPECT_EQ(small.changes.front(), "1%");
  // Consecutive changes always differ, which shows repeated text is not sent to the host again.
  for (size_t i = 1; i < small.changes.size(); ++i) EXPECT_NE(small.changes[i], small.changes[i - 1]);
}

TEST(Engines, StopEndsAfterCurrentChunkWithValidTrailer) {
  qtest::TempDir dir;
  auto data = qtest::Pattern(1'000'000);
  qtest::WriteFile(dir / "m.mp4", data);
  qtest::RecordingHost host;
  host.stopAfter = 3;
  EncryptVideoFile256(dir / "m.mp4", dir / "m.quenl", u"K", 0, host);
  // The stop is honoured after each chunk, so exactly 3 chunks of 10,000 bytes are written; the
  // trailer then records a 30,000-byte body but keeps the full source size.
  EXPECT_EQ(host.chunks, 3);
  EXPECT_EQ(host.cells[0], "3%");
  ASSERT_TRUE(IsEncryptVideoFile(dir / "m.quenl"));
  EXPECT_TRUE(VerifyPassword(dir / "m.quenl", u"K"));
  EXPECT_EQ(DeVideoFileName256(dir / "m.quenl", u"K"), u"m.mp4");
  auto head = ReadVideoHead(dir / "m.quenl");
  EXPECT_EQ(head->SourVideoSize, 1'000'000);
  EXPECT_EQ(head->EncryptVideoSize, 30'000);

  // Decrypting the shortened container writes exactly what was decrypted.
  qtest::RecordingHost dec;
  DecryptVideoFile256(dir / "m.quenl", dir / "m.out", u"K", 0, dec);
  auto out = qtest::ReadFile(dir / "m.out");
  ASSERT_EQ(out.size(), 30'000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  // The decrypt progress also ends at 3%, since 30,000 of the 1,000,000-byte source were written.
  EXPECT_EQ(dec.cells[0], "3%");
}

TEST(Engines, DecryptStopKeepsDecryptedPrefix) {
  qtest::TempDir dir;
  auto data = qtest::Pattern(500'000);
  std::string c = MakeContainer(dir, "m.mp4", data);
  qtest::RecordingHost host;
  host.stopAfter = 2;
  DecryptVideoFile256(c, dir / "out", u"PASS", 0, host);
  auto out = qtest::ReadFile(dir / "out");
  // Decryption sizes its chunks from the container's file size: 500,000 + 664 bytes give
  // 4,992-byte chunks, so two chunks leave 9,984 bytes of output.
  int64_t chunk = ChunkSizeFor(GetFileSizeEx(c));
  ASSERT_EQ(static_cast<int64_t>(out.size()), 2 * chunk);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

TEST(Engines, Inspection) {
  qtest::TempDir dir;
  std::string c = MakeContainer(dir, "movie.mp4", qtest::Pattern(100), u"SECRET");
  EXPECT_TRUE(IsEncryptVideoFile(c));
  EXPECT_TRUE(VerifyPassword(c, u"SECRET"));
  // The password check is case-sensitive, and an empty password fails.
  EXPECT_FALSE(VerifyPassword(c, u"secret"));
  EXPECT_FALSE(VerifyPassword(c, u""));
  EXPECT_EQ(DeVideoFileName256(c, u"SECRET"), u"movie.mp4");
  EXPECT_NE(DeVideoFileName256(c, u"WRONG"), u"movie.mp4");
  // A wrong key still yields a name of the stored length (9 units, as in "movie.mp4"), only with
  // the wrong text.
  EXPECT_EQ(DeVideoFileName256(c, u"WRONG").size(), 9u);

  EXPECT_FALSE(IsEncryptVideoFile(dir / "absent"));
  EXPECT_FALSE(VerifyPassword(dir / "absent", u"SECRET"));
  // A missing file gives an empty name and false checks instead of throwing.
  EXPECT_EQ(DeVideoFileName256(dir / "absent", u"SECRET"), u"");
  // -1 stands for both a missing path and a folder.
  EXPECT_EQ(GetFileSizeEx(dir / "absent"), -1);
  EXPECT_EQ(GetFileSizeEx(dir.path().string()), -1);  // a folder is no file

  // 663 bytes are never a container; 664 bytes with the magic at offset 16 always are.
  std::vector<uint8_t> bytes(664, 0x55);
  const uint8_t magic[8] = {0x54, 0x16, 0x62, 0x98, 0x74, 0x15, 0x32, 0x19};
  std::copy(magic, magic + 8, bytes.begin() + 16);
  qtest::WriteFile(dir / "664", bytes);
  EXPECT_TRUE(IsEncryptVideoFile(dir / "664"));
  // Removing the first byte also moves the magic to offset 15.
  bytes.erase(bytes.begin());
  qtest::WriteFile(dir / "663", bytes);
  EXPECT_FALSE(IsEncryptVideoFile(dir / "663"));
}

TEST(Engines, FileHeldByAWriterCannotBeOpened) {
  qtest::TempDir dir;
  std::string c = MakeContainer(dir, "movie.mp4", qtest::Pattern(100));
  int fd = ::open(c.c_str(), O_RDWR);
  // While another descriptor holds an exclusive flock, opening the container fails with
  // EFOpenError, both for inspection and as an encryption source; after close it opens again.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_THROW(IsEncryptVideoFile(c), EFOpenError);
  qtest::RecordingHost host;
  EXPECT_THROW(EncryptVideoFile256(c, dir / "x.quenl", u"K", 0, host), EFOpenError);
  ::close(fd);
  EXPECT_TRUE(IsEncryptVideoFile(c));
}

TEST(Engines, NeverWritesOverItsOwnSource) {
  qtest::TempDir dir;
  auto data = qtest::Pattern(5000);
  qtest::WriteFile(dir / "a.mp4", data);
  ::symlink((dir / "a.mp4").c_str(), (dir / "link").c_str());
  qtest::RecordingHost host;
  EXPECT_THROW(EncryptVideoFile256(dir / "a.mp4", dir / "link", u"K", 0, host), EFCreateError);
  EXPECT_EQ(qtest::ReadFile(dir / "a.mp4"), data);

  std::string c = MakeContainer(dir, "b.mp4", data);
  auto before = qtest::ReadFile(c);
  // Decrypting onto the container itself is refused the same way, leaving the container as it was.
  EXPECT_THROW(DecryptVideoFile256(c, c, u"PASS", 0, host), EFCreateError);
  EXPECT_EQ(qtest::ReadFile(c), before);
}

TEST(Engines, DamagedTrailersAreRefusedWithoutOutput) {
  qtest::TempDir dir;
  const struct {
    const char* what;
    int offset;
    int64_t value;
    int width;
  } cases[] = {
      {"negative body", 32, -16, 8},
      {"body past the file", 32, 1 << 20, 8},
      {"body not whole blocks", 32, 40, 8},
      {"negative source size", 24, -1, 8},
  };
  for (const auto& c : cases) {
    std::string cont = MakeContainer(dir, "m.mp4", qtest::Pattern(100));
    PutTrailerField(cont, c.offset, c.value, c.width);
    auto before = qtest::ReadFile(cont);
    qtest::RecordingHost host;
    std::string out = dir / "out";
    ::unlink(out.c_str());
    EXPECT_THROW(DecryptVideoFile256(cont, out, u"PASS", 0, host), EContainerError) << c.what;
    EXPECT_FALSE(FileExists(out)) << c.what;
    EXPECT_EQ(qtest::ReadFile(cont), before) << c.what;
  }

  // Hostile name lengths never read past the name field.
  for (int32_t len : {-5, 257, 0x7FFFFFFF}) {
    std::string cont = MakeContainer(dir, "m.mp4", qtest::Pattern(100));
    PutTrailerField(cont, 48, len, 4);
    // Whatever length is stored, the returned name is at most 256 units.
    EXPECT_LE(DeVideoFileName256(cont, u"PASS").size(), 256u);
  }

  // A body shorter than the source size claims (a stopped file) and a source size far below
  // the body: output never exceeds either bound.
  std::string cont = MakeContainer(dir, "m.mp4", qtest::Pattern(100));
  // Source size 5 against a body of 112 bytes: the output is cut to the 5 bytes the trailer
  // claims.
  PutTrailerField(cont, 24, 5, 8);
  qtest::RecordingHost host;
  DecryptVideoFile256(cont, dir / "short", u"PASS", 0, host);
  EXPECT_EQ(GetFileSizeEx(dir / "short"), 5);
}

TEST(Engines, RecentMenuLabelsContainersTheKeyOpens) {
  qtest::TempDir dir;
  qtest::WriteFile(dir / "movie.mp4", qtest::Pattern(100));
  qtest::RecordingHost host;
  EncryptVideoFile256(dir / "movie.mp4", dir / "movie[mp4].quenl", u"PASS", 0, host);
  EncryptVideoFile256(dir / "movie.mp4", dir / "other.quenl", u"OTHER", 0, host);
  qtest::FakeMenu menu;
  menu.items = {{dir / "movie[mp4].quenl", "1"}, {dir / "other.quenl", "2"}, {dir / "movie.mp4", "3"},
                {dir / "absent.quenl", "4"}};
  // Only entries whose container this key opens get relabelled as "file <stored name>"; a
  // container made with another key, a plain file and a missing path keep their captions.
  GetEncryptFileOldFileName(menu, u"PASS");
  EXPECT_EQ(menu.items[0].second, "movie[mp4].quenl <movie.mp4>");
  EXPECT_EQ(menu.items[1].second, "2");
  EXPECT_EQ(menu.items[2].second, "3");
  EXPECT_EQ(menu.items[3].second, "4");
}
