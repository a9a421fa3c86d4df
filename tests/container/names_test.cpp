/*
 * Tests the names the program proposes and how it handles stored names. A container is proposed as
 * base[ext].quenl, and a decrypted file as the container's base, an underscore and the stored
 * name. Either gets a " #n" counter when the plain name is taken by a file, folder or link.
 * Proposals stay within one 255-byte name of whole characters. Non-UTF-8 names keep their bytes,
 * and stored names are flattened so output stays beside the container. Passwords are mapped to key
 * texts, and the EnStr/DeStr text encoding is checked.
 */
#include <gtest/gtest.h>

#include "container/destr.h"
#include "container/engines.h"
#include "container/names.h"
#include "container/text.h"
#include "test_util.h"

using namespace quenlow;

TEST(Names, EncryptProposalsSkipExistingFiles) {
  qtest::TempDir dir;
  EXPECT_EQ(GetNewEncryptFileName(dir / "movie.mp4"), dir / "movie[mp4].quenl");
  EXPECT_EQ(GetNewEncryptFileName(dir / "clip"), dir / "clip[].quenl");
  EXPECT_EQ(GetNewEncryptFileName(dir / "a.b.mkv"), dir / "a.b[mkv].quenl");
  qtest::WriteFile(dir / "movie[mp4].quenl", std::string("x"));
  qtest::WriteFile(dir / "movie[mp4] #1.quenl", std::string("x"));
  // Both the plain name and #1 are taken, so the counter goes on to #2.
  EXPECT_EQ(GetNewEncryptFileName(dir / "movie.mp4"), dir / "movie[mp4] #2.quenl");
}

TEST(Names, DecryptProposalsUseTheStoredName) {
  qtest::TempDir dir;
  qtest::RecordingHost host;
  qtest::WriteFile(dir / "movie.mp4", std::string("data"));
  qtest::WriteFile(dir / "clip", std::string("data"));
  EncryptVideoFile256(dir / "movie.mp4", dir / "movie[mp4].quenl", u"PW", 0, host);
  EncryptVideoFile256(dir / "clip", dir / "clip[].quenl", u"PW", 0, host);

  EXPECT_EQ(GetNewDecryptFileName(dir / "movie[mp4].quenl", u"PW"), dir / "movie[mp4]_movie.mp4");
  qtest::WriteFile(dir / "movie[mp4]_movie.mp4", std::string("x"));
  // The counter goes before the extension of the stored name: "_movie #1.mp4".
  EXPECT_EQ(GetNewDecryptFileName(dir / "movie[mp4].quenl", u"PW"), dir / "movie[mp4]_movie #1.mp4");
  qtest::WriteFile(dir / "movie[mp4]_movie #1.mp4", std::string("x"));
  EXPECT_EQ(GetNewDecryptFileName(dir / "movie[mp4].quenl", u"PW"), dir / "movie[mp4]_movie #2.mp4");

  EXPECT_EQ(GetNewDecryptFileName(dir / "clip[].quenl", u"PW"), dir / "clip[]_clip");
  qtest::WriteFile(dir / "clip[]_clip", std::string("x"));
  // With no extension, the counter goes at the end.
  EXPECT_EQ(GetNewDecryptFileName(dir / "clip[].quenl", u"PW"), dir / "clip[]_clip #1");
}

// A source name that is not UTF-8 (a Latin-1 or GBK name on a Linux disk) is stored and
// restored byte for byte, and is shown readably.
TEST(Names, NamesThatAreNotUtf8KeepTheirBytes) {
  qtest::TempDir dir;
  qtest::RecordingHost host;
  const std::string source = dir / "caf\xE9.bin";
  qtest::WriteFile(source, std::string("data"));
  const std::string container = GetNewEncryptFileName(source);
  // The byte \xE9 is not valid UTF-8 on its own, and it is kept as the same byte in the proposed
  // name.
  EXPECT_EQ(container, dir / "caf\xE9[bin].quenl");
  EncryptVideoFile256(source, container, u"PW", 0, host);
  EXPECT_EQ(Utf16ToUtf8(DeVideoFileName256(container, u"PW")), "caf\xE9.bin");
  const std::string restored = GetNewDecryptFileName(container, u"PW");
  EXPECT_EQ(restored, dir / "caf\xE9[bin]_caf\xE9.bin");
  DecryptVideoFile256(container, restored, u"PW", 0, host);
  EXPECT_EQ(qtest::ReadFile(restored), qtest::ReadFile(source));

  qtest::FakeMenu menu;
  menu.items = {{container, "1"}};
  GetEncryptFileOldFileName(menu, u"PW");
  // The label becomes the container's file name followed by the stored name in angle brackets,
  // both shown as readable UTF-8.
  EXPECT_EQ(menu.items[0].second, "café[bin].quenl <café.bin>");
}

TEST(Names, HostileStoredNamesStayInTheContainersFolder) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"../../etc/passwd", ".._.._etc_passwd"},
      {u"..", "__"},
      {u".", "_"},
      {u"a\\b", "a_b"},
      {std::u16string(u"x\0y\ny", 5), "x_y_y"},
      {u"正常.mp4", "正常.mp4"},
  };
  // Slashes, backslashes, NUL and newlines become '_'. A name of only "." or ".." has each dot
  // replaced, while dots inside a longer name stay.
  for (const auto& [stored, want] : cases) EXPECT_EQ(SanitizeStoredName(stored), want);

  // End to end: a container whose source was named with separators decrypts beside itself.
  qtest::TempDir dir;
  qtest::WriteFile(dir / "v.mp4", std::string("data"));
  qtest::RecordingHost host;
  EncryptVideoFile256(dir / "v.mp4", dir / "v.quenl", u"PW", 0, host);
  auto bytes = qtest::ReadFile(dir / "v.quenl");
  std::u16string evil = u"../../evil.sh";
  auto buf = EnVideoFileName256(evil, u"PW");
  // The trailer is the last 664 bytes. The name buffer is patched at offset 132 and its unit count
  // at 48, whose low byte is enough for these 13 units.
  size_t head = bytes.size() - 664;
  std::copy(buf.begin(), buf.end(), bytes.begin() + head + 132);
  bytes[head + 48] = static_cast<uint8_t>(evil.size());
  qtest::WriteFile(dir / "v.quenl", bytes);
  std::string out = GetNewDecryptFileName(dir / "v.quenl", u"PW");
  EXPECT_EQ(ExtractFilePath(out), ExtractFilePath(dir / "v.quenl"));
  // The result is "v_" plus the flattened name, in the container's own folder.
  EXPECT_EQ(ExtractFileName(out), "v_.._.._evil.sh");
}

TEST(Names, FoldersAndLinksTakeANameToo) {
  qtest::TempDir dir;
  qtest::RecordingHost host;
  qtest::WriteFile(dir / "movie.mp4", std::string("data"));
  EncryptVideoFile256(dir / "movie.mp4", dir / "movie[mp4].quenl", u"PW", 0, host);
  // A new file created at a dangling link would land wherever the link leads.
  for (const std::string& taken : {dir / "movie[mp4] #1.quenl", dir / "movie[mp4]_movie.mp4"}) {
    qtest::fs::create_directory(taken);
  }
  // Both links point to a path that does not exist and are still counted as taken, so the
  // proposals move on to #3 and #2.
  qtest::fs::create_symlink(dir / "elsewhere", dir / "movie[mp4] #2.quenl");
  qtest::fs::create_symlink(dir / "elsewhere", dir / "movie[mp4]_movie #1.mp4");
  EXPECT_EQ(GetNewEncryptFileName(dir / "movie.mp4"), dir / "movie[mp4] #3.quenl");
  EXPECT_EQ(GetNewDecryptFileName(dir / "movie[mp4].quenl", u"PW"), dir / "movie[mp4]_movie #2.mp4");
}

namespace {

// A proposal the file system takes: one component of at most 255 bytes of whole characters.
void ExpectUsableName(const std::string& path) {
  const std::string name = ExtractFileName(path);
  EXPECT_LE(name.size(), 255u) << name;
  // Converting to UTF-16 and back changes a name cut inside a multibyte character, so a changed
  // result shows a bad cut.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(name)), name) << "cut inside a character";
}

}  // namespace

TEST(Names, LongNamesAreShortenedToFitTheFileSystem) {
  qtest::TempDir dir;
  qtest::RecordingHost host;
  // 250 bytes: the longest names still encrypt and decrypt under the proposed names.
  const std::string source = dir / (std::string(239, 'x') + "视频录像.mkv");
  qtest::WriteFile(source, std::string("plain data"));

  const std::string container = GetNewEncryptFileName(source);
  ExpectUsableName(container);
  // The base is shortened while the "[mkv].quenl" suffix is kept whole.
  EXPECT_TRUE(container.ends_with("[mkv].quenl")) << container;
  EncryptVideoFile256(source, container, u"PW", 0, host);
  const std::string second = GetNewEncryptFileName(source);
  ExpectUsableName(second);
  EXPECT_TRUE(second.ends_with("[mkv] #1.quenl")) << second;

  const std::string plain = GetNewDecryptFileName(container, u"PW");
  ExpectUsableName(plain);
  EXPECT_TRUE(plain.ends_with(".mkv")) << plain;
  DecryptVideoFile256(container, plain, u"PW", 0, host);
  EXPECT_EQ(qtest::ReadFile(plain), qtest::ReadFile(source));
  const std::string again = GetNewDecryptFileName(container, u"PW");
  ExpectUsableName(again);
  EXPECT_TRUE(again.ends_with(" #1.mkv")) << again;

  // A stored name that is nearly all extension still gives distinct proposals.
  auto bytes = qtest::ReadFile(container);
  // The stored name is 252 units, and bytes 48 and 49 set that count little-endian.
  const std::u16string stored = u"a." + std::u16string(250, u'e');
  auto buf = EnVideoFileName256(stored, u"PW");
  const size_t head = bytes.size() - 664;
  std::copy(buf.begin(), buf.end(), bytes.begin() + head + 132);
  bytes[head + 48] = static_cast<uint8_t>(stored.size());
  bytes[head + 49] = 0;
  qtest::WriteFile(dir / "e.quenl", bytes);
  const std::string first = GetNewDecryptFileName(dir / "e.quenl", u"PW");
  ExpectUsableName(first);
  qtest::WriteFile(first, std::string("x"));
  const std::string next = GetNewDecryptFileName(dir / "e.quenl", u"PW");
  ExpectUsableName(next);
  EXPECT_NE(next, first);
  // With an extension this long, the counter ends the name instead of coming before an extension.
  EXPECT_TRUE(next.ends_with(" #1")) << next;
}

TEST(Names, PasswordsBecomeKeyTexts) {
  // ASCII and Latin letters are uppercased, Chinese characters pass unchanged, and sixteen
  // characters fit.
  EXPECT_EQ(PasswordToKeyText("secret"), u"SECRET");
  EXPECT_EQ(PasswordToKeyText("Mix3d-Ä"), u"MIX3D-Ä");
  EXPECT_EQ(PasswordToKeyText("é密"), u"É密");
  EXPECT_EQ(PasswordToKeyText("0123456789abcdef"), u"0123456789ABCDEF");
  // A seventeenth character is refused, while an empty password gives an empty key text.
  EXPECT_FALSE(PasswordToKeyText("0123456789abcdefg"));
  EXPECT_EQ(PasswordToKeyText(""), u"");
}

TEST(DeStr, DecodesStoredTexts) {
  for (std::u16string text : {std::u16string(u"http://127.0.0.1/update"), std::u16string(u""),
                              std::u16string(59, u'x'), std::u16string(u"更新")}) {
    std::string stored = EnStr(text);
    // 8 hex digits of length, then 32 hex digits for each started group of 8 units (one 16-byte
    // block). For 59 units that is 8 + 32 * 8 = 264.
    EXPECT_EQ(stored.size(), 8 + 32 * ((text.size() + 7) / 8));
    EXPECT_EQ(DeStr(stored), text);
    // Digits in either case are accepted.
    std::string lower = stored;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(DeStr(lower), text);
  }
  EXPECT_EQ(DeStr("00000000"), u"");
  // The length never reaches past the decrypted bytes.
  std::string stored = EnStr(u"abc");
  // A stored length of 0xFF is limited to the one decrypted block of 8 units: "abc" and 5 zero
  // units.
  EXPECT_EQ(DeStr("000000FF" + stored.substr(8)), std::u16string(u"abc") + std::u16string(5, u'\0'));
}

TEST(DeStr, BadInputRaises) {
  EXPECT_THROW(DeStr("0000000Z"), EConvertError);
  // Both a bad length digit and bad body digits raise the same error.
  EXPECT_THROW(DeStr("00000001zz"), EConvertError);
  // The program's one conversion error (the media options raise it too), not a container error.
  EXPECT_THROW(DeStr("0000000Z"), std::invalid_argument);
  try {
    // 40 hex digits are 20 bytes, not a whole number of 16-byte blocks, so decryption raises
    // EAESError with this message.
    DeStr("00000001" + std::string(40, '0'));
    FAIL();
  } catch (const EAESError& e) {
    EXPECT_STREQ(e.what(), "Invalid buffer size for decryption");
  }
}
