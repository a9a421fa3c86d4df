#include <gtest/gtest.h>

#include "container/engines.h"
#include "container/reader.h"
#include "test_util.h"

using namespace quenlow;

namespace {

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plain = qtest::Pattern(1000, 7);  // body 1008 bytes, container 1672
    qtest::WriteFile(dir / "v.mp4", plain);
    qtest::RecordingHost host;
    EncryptVideoFile256(dir / "v.mp4", dir / "v.quenl", u"PW", 0, host);
    reader.FVideoFileName = dir / "v.quenl";
    reader.FIsEncryptVideo = true;
    reader.FPlayPswdStr = u"PW";
    ASSERT_TRUE(reader.ESAOpen());
  }

  std::vector<uint8_t> ReadAt(int64_t pos, int32_t count, int32_t* result) {
    EXPECT_EQ(reader.ESASeek(pos, TSeekOrigin::soBeginning), pos);
    std::vector<uint8_t> buf(static_cast<size_t>(std::max(count, 0)), 0xEE);
    *result = reader.ESARead(buf.data(), count);
    return buf;
  }

  qtest::TempDir dir;
  std::vector<uint8_t> plain;
  TDecryptingReader reader;
};

}  // namespace

TEST_F(ReaderTest, ReadsServePlainBytesAtAnyOffset) {
  struct Case {
    int64_t pos;
    int32_t count;
    int32_t result;
    int64_t bodyBytes;  // bytes that come from the plain video; the rest must be zero
  };
  const Case cases[] = {
      {5, 10, 10, 10},       // inside one block
      {10, 10, 10, 10},      // across two blocks
      {0, 1008, 1008, 1000}, // the whole body: plain video, then the fill of its last block
      {1000, 100, 100, 8},   // 8 bytes before the end of the body: the rest is zero
      {999, 1, 1, 1},
      {1600, 100, 72, 0},    // inside the trailer region cannot happen: the body ended
  };
  for (const auto& c : cases) {
    int32_t r = 0;
    auto buf = ReadAt(c.pos, c.count, &r);
    if (c.pos >= 1008) {
      EXPECT_EQ(r, -1) << c.pos;
      continue;
    }
    ASSERT_EQ(r, c.result) << c.pos;
    for (int64_t i = 0; i < r; ++i) {
      uint8_t want = (c.pos + i < 1000 && i < c.bodyBytes) ? plain[c.pos + i] : 0;
      ASSERT_EQ(buf[i], want) << "pos " << c.pos << " byte " << i;
    }
    EXPECT_EQ(reader.ESASeek(0, TSeekOrigin::soCurrent), c.pos + r) << c.pos;
  }
}

TEST_F(ReaderTest, EndOfBodySizeAndWrite) {
  int32_t r = 0;
  ReadAt(1008, 10, &r);
  EXPECT_EQ(r, -1);
  // A read that ends inside the trailer region returns the full count the file supplies.
  auto buf = ReadAt(1000, 2000, &r);
  EXPECT_EQ(r, 672);  // 1672 - 1000
  // The size the media library sees is the whole file, trailer included.
  EXPECT_EQ(reader.ESASeek(0, TSeekOrigin::soEnd), 1008 + 664);
  EXPECT_EQ(reader.ESASeek(-10, TSeekOrigin::soCurrent), 1662);
  EXPECT_EQ(reader.ESASeek(-5000, TSeekOrigin::soCurrent), -1);
  // Targets past what an offset can hold are refused and keep the position.
  EXPECT_EQ(reader.ESASeek(INT64_MAX, TSeekOrigin::soEnd), -1);
  EXPECT_EQ(reader.ESASeek(INT64_MAX - 10, TSeekOrigin::soBeginning), INT64_MAX - 10);
  EXPECT_EQ(reader.ESASeek(INT64_MAX, TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(reader.ESASeek(INT64_MIN, TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(reader.ESARead(buf.data(), 10), -1);
  EXPECT_EQ(reader.ESASeek(0, TSeekOrigin::soCurrent), INT64_MAX - 10);
  EXPECT_EQ(reader.ESAWrite(buf.data(), 10), -1);
  EXPECT_EQ(reader.ESARead(buf.data(), -1), -1);
}

TEST_F(ReaderTest, SequentialReadsReassembleTheVideo) {
  std::vector<uint8_t> got;
  reader.ESASeek(0, TSeekOrigin::soBeginning);
  uint8_t buf[37];
  for (;;) {
    int32_t r = reader.ESARead(buf, sizeof buf);
    if (r < 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  ASSERT_GE(got.size(), 1008u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), got.begin()));
}

TEST_F(ReaderTest, CloseReopenAndCallsWithoutStream) {
  reader.ESAClose();
  uint8_t buf[16];
  EXPECT_EQ(reader.ESARead(buf, 16), -1);
  EXPECT_EQ(reader.ESASeek(0, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(reader.FVideoHead.SourVideoSize, 1000);  // the trailer stays known
  EXPECT_TRUE(reader.ESAOpen());
  EXPECT_TRUE(reader.ESAOpen());  // a second open replaces the first stream
  EXPECT_EQ(reader.ESARead(buf, 16), 16);
  EXPECT_EQ(buf[0], plain[0]);
}

TEST(Reader, EmptyOrAbsentFileWarnsAndFails) {
  qtest::TempDir dir;
  qtest::WriteFile(dir / "empty.quenl", std::string());
  for (std::string name : {dir / "empty.quenl", dir / "absent.quenl"}) {
    TDecryptingReader reader;
    std::vector<std::string> warnings;
    reader.OnWarning = [&](const std::string& m) { warnings.push_back(m); };
    reader.FVideoFileName = name;
    reader.FIsEncryptVideo = true;
    EXPECT_FALSE(reader.ESAOpen());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "这个视频是一个空文件，不能继续播放。");
  }
}

TEST(Reader, HostileTrailerNeverServesBytesBeyondTheBody) {
  qtest::TempDir dir;
  auto plain = qtest::Pattern(100);
  qtest::WriteFile(dir / "v.mp4", plain);
  qtest::RecordingHost host;
  EncryptVideoFile256(dir / "v.mp4", dir / "v.quenl", u"PW", 0, host);
  auto bytes = qtest::ReadFile(dir / "v.quenl");
  // Claim a body of 1 GiB.
  int64_t huge = int64_t(1) << 30;
  for (int i = 0; i < 8; ++i) bytes[bytes.size() - 664 + 32 + i] = static_cast<uint8_t>(huge >> (8 * i));
  qtest::WriteFile(dir / "v.quenl", bytes);

  TDecryptingReader reader;
  reader.FVideoFileName = dir / "v.quenl";
  reader.FIsEncryptVideo = true;
  reader.FPlayPswdStr = u"PW";
  ASSERT_TRUE(reader.ESAOpen());
  EXPECT_EQ(reader.BodyEnd(), 112);
  std::vector<uint8_t> buf(4096);
  EXPECT_EQ(reader.ESARead(buf.data(), 4096), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buf.begin()));
  EXPECT_EQ(reader.ESARead(buf.data(), 4096), -1);

  // Too short to hold a trailer.
  qtest::WriteFile(dir / "short.quenl", qtest::Pattern(100));
  TDecryptingReader shortReader;
  shortReader.FVideoFileName = dir / "short.quenl";
  shortReader.FIsEncryptVideo = true;
  EXPECT_THROW(shortReader.ESAOpen(), EContainerError);
}

TEST(Reader, DecryptVideoStream256AppendsPlaintext) {
  TMemoryStream plain(qtest::Pattern(48)), cipher, out;
  EncryptAESStreamECB(plain, 0, AESKey256(u"K"), cipher);
  out.Write("ab", 2);
  cipher.SetPosition(20);
  DecryptVideoStream256(cipher, out, u"K");
  ASSERT_EQ(out.Size(), 50);
  EXPECT_TRUE(std::equal(plain.Data().begin(), plain.Data().end(), out.Data().begin() + 2));
}
