// Subtitle files beside a video: their text encodings and which files belong to a video.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "player/subtitle_files.h"

using namespace quenlow;
namespace fs = std::filesystem;

namespace {

// Expected UTF-8 result for every case below; its CRLF line ends must come back byte for byte, so
// the conversion keeps them as they are.
const std::string kText = "1\r\n00:00:00,500 --> 00:00:01,500\r\n\xE5\xAD\x97\xE5\xB9\x95 One\r\n";

// kText with its two Chinese characters (U+5B57 U+5E55) in another encoding.
std::string Utf16(const std::string& AHead, bool ALittle) {
  std::string out = AHead;
  // Writes one 16-bit code unit as two bytes, low byte first when ALittle: 0x5B57 gives 0x57 then
  // 0x5B, or 0x5B then 0x57 big-endian.
  auto unit = [&](uint16_t u) {
    out += ALittle ? char(u & 0xFF) : char(u >> 8);
    out += ALittle ? char(u >> 8) : char(u & 0xFF);
  };
  const std::u16string t = u"1\r\n00:00:00,500 --> 00:00:01,500\r\n\u5B57\u5E55 One\r\n";
  // Each character here is one code unit, so no surrogate pairs are needed.
  for (char16_t c : t) unit(static_cast<uint16_t>(c));
  return out;
}
const std::string kGbk = "1\r\n00:00:00,500 --> 00:00:01,500\r\n\xD7\xD6\xC4\xBB One\r\n";

}  // namespace

TEST(SubtitleText, EachEncodingGivesTheSameUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    TTextEncoding encoding;
  } cases[] = {
      {"utf8", kText, TTextEncoding::teUTF8},
      {"utf8_bom", "\xEF\xBB\xBF" + kText, TTextEncoding::teUTF8BOM},
      {"utf16le_bom", Utf16("\xFF\xFE", true), TTextEncoding::teUTF16LE},
      {"utf16be_bom", Utf16("\xFE\xFF", false), TTextEncoding::teUTF16BE},
      {"gbk", kGbk, TTextEncoding::teGB18030},
  };
  for (const Case& c : cases) {
    // Value-initialized so the comparison below reads a defined value even if the call leaves it
    // unset.
    TTextEncoding found{};
    const auto text = SubtitleTextToUTF8(c.bytes, &found);
    ASSERT_TRUE(text.has_value()) << c.name;
    EXPECT_EQ(*text, kText) << c.name;
    EXPECT_EQ(found, c.encoding) << c.name;
  }
}

TEST(SubtitleText, TextOfNoKnownEncodingIsRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf16_without_bom", Utf16("", true)},
      {"gb18030_bad_trail_byte", "1\r\n\x81\x20 text\r\n"},
      {"utf8_bom_then_bad_utf8", "\xEF\xBB\xBF" "caf\xE9\r\n"},
      {"utf16_odd_length", Utf16("\xFF\xFE", true) + "x"},
      {"binary", std::string("\x00\x01\x02\x03 abc", 8)},
  };
  // Each case must give an empty result; the encoding out-parameter is left out here.
  for (const auto& c : cases) EXPECT_FALSE(SubtitleTextToUTF8(c.bytes).has_value()) << c.name;
}

TEST(SubtitleFiles, FilesOfAVideoByBaseNameAndTag) {
  char tmpl[] = "/tmp/quenlow-subfiles-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // Only one untagged or one-tag name with a subtitle extension and the exact base matches: wrong
  // extension, trailing ".bak", an empty tag, two tags, another base and different case are all
  // left out.
  for (const char* n : {"movie.mkv", "movie.srt", "movie.ssa", "movie.zh.srt", "movie.chs.ass",
                        "movie.en.VTT", "movie.txt", "movie.zh.srt.bak", "movie..srt",
                        "movie.a.b.srt", "movie2.srt", "moviex.ass", "other.srt", "Movie.srt"})
    std::ofstream(dir / n) << "x";
  const std::string base = (dir / "movie").string();
  // Expected order is untagged names first, then tagged ones by tag (chs, en, zh); the ".VTT" file
  // shows the extension test ignores case.
  std::vector<std::string> want;
  for (const char* n : {"movie.srt", "movie.ssa", "movie.chs.ass", "movie.en.VTT", "movie.zh.srt"})
    want.push_back((dir / n).string());
  EXPECT_EQ(FindSubtitleFiles({base}), want);
  // The same base twice, and a base with nothing beside it, add nothing.
  EXPECT_EQ(FindSubtitleFiles({base, base, (dir / "none").string()}), want);
  // Base matching is exact, not by prefix: "movie2" finds only its own file.
  EXPECT_EQ(FindSubtitleFiles({(dir / "movie2").string()}),
            std::vector<std::string>{(dir / "movie2.srt").string()});
  fs::remove_all(dir);
}

TEST(SubtitleFiles, BaseNames) {
  // Only the last extension is dropped; a dot in a directory name or a leading dot is not one.
  EXPECT_EQ(SubtitleBaseName("/v/movie.2020.mkv"), "/v/movie.2020");
  EXPECT_EQ(SubtitleBaseName("/v.d/movie"), "/v.d/movie");
  EXPECT_EQ(SubtitleBaseName("/v/.hidden"), "/v/.hidden");
  using V = std::vector<std::string>;
  // Candidates come in order: the name without extension, that name without its bracketed part,
  // then the second argument's stem in the same directory.
  EXPECT_EQ(ContainerSubtitleBaseNames("/v/movie[mp4].quenl", "film.mp4"),
            (V{"/v/movie[mp4]", "/v/movie", "/v/film"}));
  // The second argument's stem equals an earlier candidate, so it is listed once.
  EXPECT_EQ(ContainerSubtitleBaseNames("/v/movie[mp4] #1.quenl", "movie.mp4"),
            (V{"/v/movie[mp4] #1", "/v/movie"}));
  EXPECT_EQ(ContainerSubtitleBaseNames("/v/clip.quenl", ""), (V{"/v/clip"}));
}
