// File names as UTF-8 and wide texts, and the "unicode" file protocol.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mediaio/unicode_protocol.h"
#include "utf/utf.h"
#include "mediart/ffload.h"
#include "mediaio_test_util.h"

using namespace quenlow;

namespace {

// A Chinese file name; ffmpeg_filename turns it into the UTF-8 path that the file system sees.
const std::u16string kChineseName = u"加密视频测试.wav";

// The URL form "unicode:<tag>:<path>"; extract_utf8_filename drops the protocol and the tag before
// the path is used.
std::string UnicodeURL(const std::string& path) { return "unicode:x:" + path; }

// Zero-initialised, so a failed stat returns all-zero fields; used here to compare modification
// times before and after an open.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

}  // namespace

// A character outside the basic plane becomes four UTF-8 bytes and a surrogate pair in UTF-16, and
// converts back unchanged; a null name gives an empty text.
TEST(UnicodeNames, ConversionsBothWays) {
  const std::u16string wide = u"/tmp/视频/a\U0001F600b.mp4";
  const std::string utf8 = ffmpeg_filename(wide);
  EXPECT_EQ(utf8, "/tmp/\xE8\xA7\x86\xE9\xA2\x91/a\xF0\x9F\x98\x80" "b.mp4");
  EXPECT_EQ(wide_filename(utf8.c_str()), wide);
  EXPECT_EQ(wide_filename(nullptr), u"");
  // A name that is not UTF-8 keeps its bytes: it opens the same file again.
  EXPECT_EQ(wide_filename("a\xFF" "b\xE8\xA7"), u"a\xDCFF" "b\xDCE8\xDCA7");
  // A Latin-1 byte that is not valid UTF-8 survives a round trip through the wide form, so the
  // name still opens the same file.
  EXPECT_EQ(ffmpeg_filename(wide_filename("caf\xE9.bin")), "caf\xE9.bin");
}

// 682 characters from U+4E00 take 3 UTF-8 bytes each, 2046 in all; strlen equal to size shows no
// embedded zero, and the doubled name gives 4092.
TEST(UnicodeNames, SixHundredEightyTwoChineseCharactersConvertWhole) {
  std::u16string wide;
  for (int i = 0; i < 682; ++i) wide.push_back(static_cast<char16_t>(0x4E00 + i));
  const std::string utf8 = ffmpeg_filename(wide);
  ASSERT_EQ(utf8.size(), 2046u);
  EXPECT_EQ(std::strlen(utf8.c_str()), 2046u);
  EXPECT_EQ(wide_filename(utf8.c_str()), wide);
  // Longer names are not cut either.
  EXPECT_EQ(ffmpeg_filename(wide + wide).size(), 4092u);
}

TEST(UnicodeNames, ExtractDropsProtocolAndTag) {
  struct TCase {
    const char* Url;
    std::u16string Name;
  } cases[] = {
      {"unicode:x:/tmp/\xE8\xA7\x86.wav", u"/tmp/视.wav"},
      {"unicode::/a:b", u"/a:b"},  // empty tag; later colons belong to the name
      {"unicode:/a", u"/a"},
      {"/a", u"/a"},
  };
  // In each case, the protocol and tag are removed and later colons stay part of the name.
  for (const TCase& c : cases) EXPECT_EQ(extract_utf8_filename(c.Url), c.Name) << c.Url;
}

// A read-only open of a Chinese-named file answers size, seek and read, leaves the bytes unchanged
// and leaves the modification time untouched.
TEST(UnicodeProtocol, OpensChineseNameAndAnswersItsSize) {
  iotest::TempDir dir;
  const std::string path = dir / ffmpeg_filename(kChineseName);
  const std::vector<uint8_t> bytes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  iotest::WriteFile(path, bytes);
  const struct stat before = StatOf(path);

  TURLContext h;
  ASSERT_EQ(unicode_open(&h, UnicodeURL(path).c_str(), AVIO_FLAG_READ), 0);
  EXPECT_EQ(unicode_seek(&h, 0, AVSEEK_SIZE), 10);
  EXPECT_EQ(unicode_seek(&h, 3, SEEK_SET), 3);
  unsigned char buf[16] = {};
  EXPECT_EQ(unicode_read(&h, buf, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "3456");
  // In the 10-byte file, -2 from the end gives 8 and +1 from there gives 9, so a read of 16 gets 1
  // byte and the next read gets 0.
  EXPECT_EQ(unicode_seek(&h, -2, SEEK_END), 8);
  EXPECT_EQ(unicode_seek(&h, 1, SEEK_CUR), 9);
  EXPECT_EQ(unicode_read(&h, buf, 16), 1);
  EXPECT_EQ(unicode_read(&h, buf, 16), 0);
  EXPECT_EQ(unicode_seek(&h, 0, 3), -1);  // not one of the three move methods
  EXPECT_EQ(unicode_seek(&h, -20, SEEK_SET), -1);
  EXPECT_EQ(unicode_write(&h, buf, 2), -1);  // opened for reading
  EXPECT_EQ(unicode_close(&h), 0);

  EXPECT_EQ(iotest::ReadFile(path), bytes);
  const struct stat after = StatOf(path);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A read open of a missing file fails with -2 and leaves the folder empty; a write open of the
// same name creates the file.
TEST(UnicodeProtocol, MissingFileForReadingFailsAndCreatesNothing) {
  iotest::TempDir dir;
  const std::string path = dir / ffmpeg_filename(kChineseName);
  TURLContext h;
  EXPECT_EQ(unicode_open(&h, UnicodeURL(path).c_str(), AVIO_FLAG_READ), -2);
  EXPECT_FALSE(iotest::fs::exists(path));
  EXPECT_TRUE(iotest::fs::is_empty(dir.path()));
  // The same name for writing is created: the check above could see a file appear.
  ASSERT_EQ(unicode_open(&h, UnicodeURL(path).c_str(), AVIO_FLAG_WRITE), 0);
  unicode_close(&h);
  EXPECT_TRUE(iotest::fs::exists(path));
}

// For each flag value, the test checks whether the file is created or truncated and whether
// reading and writing work.
TEST(UnicodeProtocol, FlagsChooseAccessAndCreation) {
  struct TCase {
    int Flags;
    bool Exists;       // the file is there before the open
    int OpenResult;
    bool CanRead, CanWrite;
    const char* After;  // content after writing "xy" (when writable) and closing
  } cases[] = {
      {AVIO_FLAG_READ, true, 0, true, false, "old content"},
      {AVIO_FLAG_WRITE, true, 0, false, true, "xy"},  // truncated
      {AVIO_FLAG_WRITE, false, 0, false, true, "xy"},
      {AVIO_FLAG_READ_WRITE, true, 0, true, true, "xy"},
      {AVIO_FLAG_READ_WRITE, false, 0, true, true, "xy"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Flags << (c.Exists ? " existing" : " absent"));
    iotest::TempDir dir;
    const std::string path = dir / "f.bin";
    if (c.Exists) iotest::WriteFile(path, std::vector<uint8_t>{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'});
    TURLContext h;
    ASSERT_EQ(unicode_open(&h, UnicodeURL(path).c_str(), c.Flags), c.OpenResult);
    unsigned char buf[4];
    const unsigned char xy[2] = {'x', 'y'};
    EXPECT_EQ(unicode_write(&h, xy, 2) == 2, c.CanWrite);
    // Moving back to the start means that a read sees the file's first bytes whatever the write
    // did.
    unicode_seek(&h, 0, SEEK_SET);
    const int r = unicode_read(&h, buf, 4);
    // Only whether the read failed is checked, so a writable file that now holds only "xy" counts
    // the same as the 11 old bytes.
    EXPECT_EQ(r >= 0, c.CanRead) << r;
    unicode_close(&h);
    const auto content = iotest::ReadFile(path);
    EXPECT_EQ(std::string(content.begin(), content.end()), c.After);
  }
}

// Readers share the file, but a writer is refused with -2 while readers are open, and readers are
// refused while a writer is open; once all are closed, an open succeeds again.
TEST(UnicodeProtocol, OtherWritersAreDenied) {
  iotest::TempDir dir;
  const std::string path = dir / "locked.bin";
  const std::vector<uint8_t> bytes = {'k', 'e', 'e', 'p'};
  iotest::WriteFile(path, bytes);

  TURLContext reader, reader2, writer;
  ASSERT_EQ(unicode_open(&reader, UnicodeURL(path).c_str(), AVIO_FLAG_READ), 0);
  EXPECT_EQ(unicode_open(&reader2, UnicodeURL(path).c_str(), AVIO_FLAG_READ), 0);
  EXPECT_EQ(unicode_open(&writer, UnicodeURL(path).c_str(), AVIO_FLAG_WRITE), -2);
  EXPECT_EQ(iotest::ReadFile(path), bytes);  // the refused writer truncated nothing
  unicode_close(&reader);
  unicode_close(&reader2);

  ASSERT_EQ(unicode_open(&writer, UnicodeURL(path).c_str(), AVIO_FLAG_WRITE), 0);
  EXPECT_EQ(unicode_open(&reader, UnicodeURL(path).c_str(), AVIO_FLAG_READ), -2);
  unicode_close(&writer);
  EXPECT_EQ(unicode_open(&reader, UnicodeURL(path).c_str(), AVIO_FLAG_READ), 0);
  unicode_close(&reader);
}

// After close, the handle keeps no usable descriptor: a further read and a second close both
// return -1.
TEST(UnicodeProtocol, ClosedContextHoldsNoDescriptor) {
  iotest::TempDir dir;
  const std::string path = dir / "f.bin";
  iotest::WriteFile(path, std::vector<uint8_t>{'a'});
  TURLContext h;
  ASSERT_EQ(unicode_open(&h, UnicodeURL(path).c_str(), AVIO_FLAG_READ), 0);
  unsigned char buf[1];
  EXPECT_EQ(unicode_read(&h, buf, 1), 1);
  EXPECT_EQ(unicode_close(&h), 0);
  // Not descriptor 0 (standard input) or any other left-over number.
  EXPECT_EQ(unicode_read(&h, buf, 1), -1);
  EXPECT_EQ(unicode_close(&h), -1);
}

// The hook is cleared first so the test sees InstallUnicodeProtocol set it; running the hook
// registers unicode_protocol under "unicode".
TEST(UnicodeProtocol, LoaderHookRegistersIt) {
  LoadHooks().RegisterUnicodeProtocol = nullptr;
  InstallUnicodeProtocol();
  ASSERT_TRUE(LoadHooks().RegisterUnicodeProtocol);
  LoadHooks().RegisterUnicodeProtocol();  // what the loader runs after loading the format library
  EXPECT_EQ(FindProtocol("unicode"), &unicode_protocol);
  EXPECT_EQ(FindURLProtocol("unicode:x:/a"), &unicode_protocol);
}
