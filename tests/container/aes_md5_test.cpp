/*
 * Tests the AES-256 ECB stream helpers, the memory stream's seek bounds and the MD5 helpers.
 * Encryption pads the last block with zeros, decryption refuses a size that is not whole blocks, a
 * Count of 0 means the whole source from its start, and output always goes at the destination's
 * current position. The MD5 helpers give upper-case hex and read a stream from its start.
 */
#include <gtest/gtest.h>

#include "container/aes.h"
#include "container/md5.h"
#include "container/text.h"
#include "test_util.h"

using namespace quenlow;

namespace {

// Two hex digits per byte; a trailing odd digit is dropped because the loop needs both characters
// of a pair.
std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return v;
}

// Key bytes run 0, 1, ..., 31.
TAESKey256 SequentialKey() {
  TAESKey256 k{};
  for (int i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(i);
  return k;
}

}  // namespace

TEST(Aes, Fips197Aes256Vector) {
  TMemoryStream plain(Hex("00112233445566778899aabbccddeeff"));
  TMemoryStream cipher;
  // Count 0 encrypts the whole 16-byte source, exactly one block, so the cipher text is 16 bytes
  // with no padding.
  EncryptAESStreamECB(plain, 0, SequentialKey(), cipher);
  EXPECT_EQ(BytesToHex(cipher.Data().data(), cipher.Data().size()), "8EA2B7CA516745BFEAFC49904B496089");

  TMemoryStream back;
  DecryptAESStreamECB(cipher, 0, SequentialKey(), back);
  EXPECT_EQ(back.Data(), Hex("00112233445566778899aabbccddeeff"));
}

TEST(Aes, PartialLastBlockIsZeroFilledAndCountRulesHold) {
  auto data = qtest::Pattern(100);
  TMemoryStream src(data);
  TMemoryStream out;
  // Count 0 rewinds and takes the whole source: 100 bytes -> 112.
  src.SetPosition(50);
  // The 112 is 100 bytes rounded up to seven 16-byte blocks.
  EncryptAESStreamECB(src, 0, SequentialKey(), out);
  ASSERT_EQ(out.Size(), 112);

  TMemoryStream back;
  DecryptAESStreamECB(out, 0, SequentialKey(), back);
  ASSERT_EQ(back.Size(), 112);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.Data().begin()));
  // Decryption does not strip the padding: bytes 100..111 come back as zeros.
  for (int i = 100; i < 112; ++i) EXPECT_EQ(back.Data()[i], 0) << i;

  // A non-zero Count reads from the current position and is cut to what remains.
  TMemoryStream part;
  src.SetPosition(90);
  EncryptAESStreamECB(src, 1000, SequentialKey(), part);
  // From position 90 only 10 of the 100 bytes remain, and they pad up to one 16-byte block.
  EXPECT_EQ(part.Size(), 16);

  // Output is written at dest's position; dest is not rewound.
  TMemoryStream appended;
  appended.Write("xyz", 3);
  src.SetPosition(0);
  EncryptAESStreamECB(src, 16, SequentialKey(), appended);
  // The 3 bytes already written plus one 16-byte block give 19, with the earlier bytes kept in
  // front.
  EXPECT_EQ(appended.Size(), 19);
  EXPECT_EQ(appended.Data()[0], 'x');
}

TEST(Aes, DecryptRefusesSizeNotMultipleOf16AndWritesNothing) {
  TMemoryStream src(qtest::Pattern(20));
  TMemoryStream out;
  try {
    DecryptAESStreamECB(src, 0, SequentialKey(), out);
    FAIL() << "no exception";
  } catch (const EAESError& e) {
    EXPECT_STREQ(e.what(), "Invalid buffer size for decryption");
  }
  // The size check comes before any write, so the destination stays empty.
  EXPECT_EQ(out.Size(), 0);
}

TEST(Aes, EmptySourceWritesNothing) {
  TMemoryStream src;
  TMemoryStream out;
  EncryptAESStreamECB(src, 0, SequentialKey(), out);
  // The empty source serves both directions; zero bytes count as whole blocks, so decryption does
  // not throw.
  DecryptAESStreamECB(src, 0, SequentialKey(), out);
  EXPECT_EQ(out.Size(), 0);
}

TEST(Streams, SeeksBeyondTheOffsetRangeAreRefused) {
  TMemoryStream s(qtest::Pattern(20));
  // A seek past the 20 bytes of data is allowed, but any move whose target would overflow int64
  // returns -1.
  EXPECT_EQ(s.Seek(INT64_MAX - 5, TSeekOrigin::soBeginning), INT64_MAX - 5);
  EXPECT_EQ(s.Seek(6, TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(s.Seek(INT64_MAX, TSeekOrigin::soEnd), -1);
  // The refused seeks leave the position where the last accepted seek put it.
  EXPECT_EQ(s.Position(), INT64_MAX - 5);
  // Moving back by INT64_MAX - 5 from INT64_MAX - 5 lands exactly at 0.
  EXPECT_EQ(s.Seek(5 - INT64_MAX, TSeekOrigin::soCurrent), 0);
}

TEST(Md5, Rfc1321VectorsInUpperCase) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", "D41D8CD98F00B204E9800998ECF8427E"},
      {u"a", "0CC175B9C0F1B6A831C399E269772661"},
      {u"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {u"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {u"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [text, digest] : cases) EXPECT_EQ(GetStringMD5(text), digest);
}

TEST(Md5, NonAsciiUnitsHashAsQuestionMark) {
  EXPECT_EQ(GetStringMD5(u"密码A"), GetStringMD5(u"??A"));
  EXPECT_EQ(GetStringMD5(u"é"), GetStringMD5(u"?"));
}

TEST(Md5, StreamRewindsAndFileOfNothingIsEmptyDigest) {
  TMemoryStream s(std::vector<uint8_t>{'a', 'b', 'c'});
  s.SetPosition(2);
  // The position of 2 is ignored: the digest is that of all of "abc".
  EXPECT_EQ(GetStreamMD5(s), "900150983CD24FB0D6963F7D28E17F72");

  qtest::TempDir dir;
  // A missing file hashes like empty input instead of throwing.
  EXPECT_EQ(GetFileMD5(dir / "absent"), "D41D8CD98F00B204E9800998ECF8427E");
  qtest::WriteFile(dir / "abc", std::string("abc"));
  EXPECT_EQ(GetFileMD5(dir / "abc"), "900150983CD24FB0D6963F7D28E17F72");
}

