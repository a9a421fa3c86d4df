/*
 * Tests the format 1 container against fixed values: the exact size and MD5 of one encrypted file
 * and one password check value. They also cover the byte layout of the 664-byte little-endian
 * trailer, how a key text becomes a 256-bit key, and how names and extensions are stored.
 * Containers are written with EncryptVideoFile256 and read back with ReadVideoHead and
 * DeVideoFileName256.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "container/engines.h"
#include "container/text.h"
#include "container/video_head.h"
#include "test_util.h"

using namespace quenlow;

namespace {

// A RecordingHost under another name, with nothing added.
struct NoHost : qtest::RecordingHost {};

}  // namespace

TEST(Format, KnownAnswerContainer) {
  qtest::TempDir dir;
  qtest::WriteFile(dir / "movie.mp4", std::string("0123456789ABCDEFG"));
  NoHost host;
  EncryptVideoFile256(dir / "movie.mp4", dir / "out.quenl", u"ABC", 0, host);
  auto bytes = qtest::ReadFile(dir / "out.quenl");
  // 17 bytes of source pad to 32 bytes of ciphertext (two 16-byte blocks), and the 664-byte
  // trailer follows: 32 + 664 = 696.
  ASSERT_EQ(bytes.size(), 696u);
  EXPECT_EQ(BytesToHex(MD5Bytes(bytes.data(), bytes.size()).data(), 16), "296C00139A70FFEB3A7C78E1A93486AE");
  auto check = PasswordCheckValue(u"ABC");
  EXPECT_EQ(BytesToHex(check.data(), check.size()), "4E84247D7CD60754991CB9F2DB7B8557");
}

TEST(Format, TrailerFieldOffsetsAndLittleEndian) {
  TVideoHead h;
  h.None1 = 0x0102030405060708;
  h.VideoFileID = VideoFileID;
  h.SourVideoSize = 17;
  h.EncryptVideoSize = 32;
  h.Version = VideoFileVersion;
  h.ExtNameLen = 4;
  h.FileNameLen = 9;
  h.Reserve4 = -2;
  h.ExtNameBuf[0] = u'.';
  h.ExtNameBuf[1] = u'm';
  h.FileNameBuf[0] = 0xAA;
  h.FileNameBuf[511] = 0xBB;
  h.PasswordBuf[0] = 0xCC;
  h.PasswordBuf[19] = 0xDD;
  // Every field is little-endian at a fixed offset. None1 is at 0, the constant at 16, the sizes
  // at 24 and 32, Version at 40, the lengths at 44 and 48, and Reserve4 at 64. ExtNameBuf runs
  // from 68, FileNameBuf from 132 to 643, and PasswordBuf from 644 to 663.
  auto b = h.Serialize();
  ASSERT_EQ(b.size(), 664u);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(b[7], 0x01);
  const uint8_t magic[8] = {0x54, 0x16, 0x62, 0x98, 0x74, 0x15, 0x32, 0x19};
  EXPECT_EQ(std::memcmp(b.data() + 16, magic, 8), 0);
  EXPECT_EQ(b[24], 17);
  EXPECT_EQ(b[32], 32);
  // The version is 1000, stored as E8 03.
  EXPECT_EQ(b[40], 1000 & 0xFF);
  EXPECT_EQ(b[41], 1000 >> 8);
  EXPECT_EQ(b[44], 4);
  EXPECT_EQ(b[48], 9);
  // -2 in two's complement is FE FF FF FF.
  EXPECT_EQ(b[64], 0xFE);
  EXPECT_EQ(b[67], 0xFF);
  EXPECT_EQ(b[68], '.');
  EXPECT_EQ(b[69], 0);
  EXPECT_EQ(b[70], 'm');
  EXPECT_EQ(b[132], 0xAA);
  EXPECT_EQ(b[643], 0xBB);
  EXPECT_EQ(b[644], 0xCC);
  EXPECT_EQ(b[663], 0xDD);

  // Parsing and serialising again must give the same 664 bytes, and the sign of Reserve4 must
  // survive.
  TVideoHead back = TVideoHead::Parse(b.data());
  EXPECT_EQ(back.Serialize(), b);
  EXPECT_EQ(back.Reserve4, -2);
}

TEST(Format, KeyFromKeyText) {
  // The key is the text's UTF-16LE units, zero-padded to 32 bytes, so ABC fills 6 bytes and 26
  // zeros follow.
  TAESKey256 three = AESKey256(u"ABC");
  const uint8_t want[6] = {'A', 0, 'B', 0, 'C', 0};
  EXPECT_EQ(std::memcmp(three.data(), want, 6), 0);
  for (int i = 6; i < 32; ++i) EXPECT_EQ(three[i], 0);

  TAESKey256 full = AESKey256(u"0123456789ABCDEF");
  EXPECT_EQ(full[30], 'F');
  EXPECT_EQ(full[31], 0);
  // Units past the sixteenth never enter the key.
  EXPECT_EQ(AESKey256(u"0123456789ABCDEFXYZ"), full);
  // 密 is U+5BC6, which gives the little-endian bytes C6 5B.
  EXPECT_EQ(AESKey256(u"密")[0], 0xC6);
  EXPECT_EQ(AESKey256(u"密")[1], 0x5B);
}

TEST(Format, CheckSuffixAndNonAsciiPasswords) {
  EXPECT_EQ(CheckSuffix(), u"1815537190300685908");
  // Non-ASCII units share a check value while their keys differ.
  EXPECT_EQ(PasswordCheckValue(u"密码"), PasswordCheckValue(u"口令"));
  EXPECT_NE(AESKey256(u"密码"), AESKey256(u"口令"));
  // ASCII case does change the check value.
  EXPECT_NE(PasswordCheckValue(u"abc"), PasswordCheckValue(u"ABC"));
}

TEST(Format, StoredNamesAndExtensions) {
  qtest::TempDir dir;
  qtest::RecordingHost host;
  const struct {
    std::string name;
    int32_t fileNameLen;
    std::u16string ext;
    int32_t extLen;
    std::u16string stored;
  } cases[] = {
      {"clip", 4, u"", 0, u"clip"},
      {"电影.mkv", 6, u".mkv", 4, u"电影.mkv"},
      {"a." + std::string(40, 'x'), 42, std::u16string(u".") + std::u16string(31, u'x'), 41, u""},
  };
  // The third case has 42 name units and an extension length of 41, while the extension field
  // holds only a dot and 31 units. Its stored name is not compared.
  for (const auto& c : cases) {
    std::string src = dir / c.name;
    qtest::WriteFile(src, std::string("payload"));
    EncryptVideoFile256(src, dir / "c.quenl", u"KEY", 0, host);
    auto head = ReadVideoHead(dir / "c.quenl");
    ASSERT_TRUE(head) << c.name;
    EXPECT_EQ(head->FileNameLen, c.fileNameLen) << c.name;
    EXPECT_EQ(head->ExtNameLen, c.extLen) << c.name;
    EXPECT_EQ(head->ExtName(), c.ext) << c.name;
    if (!c.stored.empty()) {
      EXPECT_EQ(DeVideoFileName256(dir / "c.quenl", u"KEY"), c.stored) << c.name;
    }
    // Without an extension, the whole extension buffer must stay zero.
    if (c.extLen == 0) {
      for (char16_t u : head->ExtNameBuf) {
        EXPECT_EQ(u, 0);
      }
    }
    ::unlink(src.c_str());
  }
}

TEST(Format, NamesLongerThan256UnitsAreCut) {
  // File systems here stop at 255 bytes per name, so the field's own limit is checked directly.
  std::u16string name(300, u'n');
  name[255] = u'L';
  name[256] = u'X';
  // The name field is 512 bytes, or 256 units, so of 300 units unit 255 ('L') is the last kept and
  // unit 256 ('X') is dropped.
  auto buf = EnVideoFileName256(name, u"KEY");
  TMemoryStream cipher(std::vector<uint8_t>(buf.begin(), buf.end())), plain;
  DecryptAESStreamECB(cipher, 0, AESKey256(u"KEY"), plain);
  ASSERT_EQ(plain.Size(), 512);
  EXPECT_EQ(plain.Data()[510], 'L');
  // Byte 511 is the high byte of 'L' in UTF-16LE, not a terminator.
  EXPECT_EQ(plain.Data()[511], 0);
}
