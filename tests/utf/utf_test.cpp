#include "utf/utf.h"

#include <gtest/gtest.h>

#include <random>

namespace quenlow {
namespace {

TEST(Utf, WellFormedTextConvertsBothWays) {
  const std::string s = "movie 电影 🎬.mp4";
  const std::u16string wide = Utf8ToUtf16(s);
  EXPECT_EQ(wide, u"movie 电影 🎬.mp4");
  EXPECT_EQ(Utf16ToUtf8(wide), s);
  EXPECT_FALSE(HasRawBytes(wide));
}

// Names that are not UTF-8 keep every byte through UTF-16 and back; what is not well-formed
// UTF-8 is carried byte by byte (overlong forms, encoded surrogates, truncated sequences too).
TEST(Utf, BytesOutsideUtf8SurviveTheRoundTrip) {
  struct TCase {
    std::string Bytes;
    std::u16string Wide;
  } cases[] = {
      {"caf\xE9.bin", u"caf\xDCE9.bin"},                             // Latin-1
      {"\xC4\xE3\xBA\xC3.mp4", u"\xDCC4\xDCE3\xDCBA\xDCC3.mp4"},     // GBK 你好
      {"a\xFF" "b", u"a\xDCFF" "b"},
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                                 // overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},                       // encoded surrogate
      {"\xE8\xA7", u"\xDCE8\xDCA7"},                                 // cut short
      {"\xE8\xA7\x86\xE9", u"视\xDCE9"},                             // good then cut
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},             // past U+10FFFF
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(Utf8ToUtf16(c.Bytes), c.Wide);
    EXPECT_EQ(Utf16ToUtf8(c.Wide), c.Bytes);
    EXPECT_TRUE(HasRawBytes(c.Wide));
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s(rng() % 24, '\0');
    for (auto& b : s) b = static_cast<char>(rng());
    ASSERT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  }
}

TEST(Utf, UnpairedSurrogatesThatCarryNoByteBecomeReplacement) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC41))), "\xEF\xBF\xBD");
  EXPECT_FALSE(HasRawBytes(std::u16string(1, char16_t(0xD800))));
}

TEST(Utf, ReadableTextIsValidUtf8) {
  struct TCase {
    std::string Bytes, Shown;
  } cases[] = {
      {"movie 电影.mp4", "movie 电影.mp4"},
      {"\xC4\xE3\xBA\xC3.mp4", "你好.mp4"},  // GB18030
      {"caf\xE9.bin", "café.bin"},          // not GB18030: Latin-1
      {"caf\xE9[1].bin", "café[1].bin"},    // no ASCII byte inside a legacy character
      {"\xC4\xE3 \xBA\xC3", "你 好"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(ReadableUtf8(c.Bytes), c.Shown);
    EXPECT_EQ(ReadableUtf8(Utf8ToUtf16(c.Bytes)), c.Shown);
  }
}

}  // namespace
}  // namespace quenlow
