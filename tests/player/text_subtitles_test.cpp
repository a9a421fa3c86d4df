// The text subtitle renderer (libass with the installed fonts): events drawn while they are
// shown, Chinese through the CJK font, karaoke by time, positions from the style.
#include <gtest/gtest.h>

#include <string>

#include "parts_test_util.h"
#include "player/text_subtitles.h"

using namespace quenlow;
using qtest::TGuardedPicture;

namespace {

constexpr int kW = 320, kH = 240;

TGuardedPicture Black() {
  TGuardedPicture p(kW, kH);
  p.Fill(0, 16);
  p.Fill(1, 128);
  p.Fill(2, 128);
  return p;
}

// Luma samples changed from black in rows [y0, y1).
int Changed(const TGuardedPicture& p, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < kW; ++x) n += p.At(0, x, y) != 16;
  return n;
}

std::string Line(const std::string& AText) { return "0,0,Default,,0,0,0,," + AText; }

}  // namespace

TEST(TextSubtitles, AnEventIsDrawnOnlyWhileItIsShown) {
  TTextSubtitleRenderer r;
  ASSERT_TRUE(r.Begin(""));
  r.AddEvent(1000, 500, Line("Hello"));
  const struct {
    int64_t at;
    bool drawn;
  } cases[] = {{999, false}, {1000, true}, {1499, true}, {1500, false}};
  for (const auto& c : cases) {
    TGuardedPicture p = Black();
    EXPECT_EQ(r.Blend(p.Pic(), c.at), c.drawn) << c.at;
    EXPECT_EQ(r.Shows(c.at), c.drawn) << c.at;
    EXPECT_EQ(Changed(p, 0, kH) > 100, c.drawn) << c.at;
    EXPECT_TRUE(p.GuardsIntact());
  }
  // Default style: bottom centre.
  TGuardedPicture p = Black();
  r.Blend(p.Pic(), 1200);
  EXPECT_EQ(Changed(p, 0, kH / 2), 0);
  r.Clear();
  EXPECT_FALSE(r.Active());
  EXPECT_FALSE(r.Blend(p.Pic(), 1200));
}

TEST(TextSubtitles, ChineseIsDrawnWithAnInstalledFont) {
  TTextSubtitleRenderer r;
  ASSERT_TRUE(r.Begin(""));
  // A character no font has is reported: the count can see a missing glyph.
  r.AddEvent(0, 1000, Line("\xF3\xB0\x80\x80"));  // U+F0000, private use
  TGuardedPicture p = Black();
  r.Blend(p.Pic(), 500);
  EXPECT_GT(r.MissingGlyphs(), 0);

  ASSERT_TRUE(r.Begin(""));
  r.AddEvent(0, 1000, Line("\xE5\xAD\x97\xE5\xB9\x95\xE4\xB8\x80 \xE7\xAC\xAC\xE4\xBA\x8C"));
  TGuardedPicture q = Black();
  ASSERT_TRUE(r.Blend(q.Pic(), 500));
  EXPECT_EQ(r.MissingGlyphs(), 0);
  EXPECT_GT(Changed(q, 0, kH), 200);
}

TEST(TextSubtitles, StylesPositionsAndKaraokeComeFromTheScript) {
  const std::string header =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,sans-serif,30,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,"
      "100,0,0,1,0,0,8,10,10,10,1\n\n[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  TTextSubtitleRenderer r;
  ASSERT_TRUE(r.Begin(header));
  r.AddEvent(0, 2000, Line("{\\k50}AAAA{\\k50}BBBB"));
  // Alignment 8: at the top.
  TGuardedPicture p = Black();
  ASSERT_TRUE(r.Blend(p.Pic(), 100));
  EXPECT_GT(Changed(p, 0, kH / 3), 100);
  EXPECT_EQ(Changed(p, kH / 2, kH), 0);
  // Karaoke: the syllables sung take the primary colour (white), the others the secondary
  // (red): the picture changes between the two syllables' times.
  TGuardedPicture q = Black();
  r.Blend(q.Pic(), 800);
  int brighter = 0;
  for (int y = 0; y < kH / 3; ++y)
    for (int x = 0; x < kW; ++x) brighter += q.At(0, x, y) > p.At(0, x, y) + 40;
  EXPECT_GT(brighter, 50);
}

TEST(TextSubtitles, AnEventAddedAgainIsKeptOnce) {
  TTextSubtitleRenderer r;
  ASSERT_TRUE(r.Begin(""));
  // Read orders differ (the decoder counts again after a seek): the same event all the same.
  r.AddEvent(0, 1000, "0,0,Default,,0,0,0,,Once");
  r.AddEvent(0, 1000, "7,0,Default,,0,0,0,,Once");
  r.AddEvent(0, 1000, "1,0,Default,,0,0,0,,Other");
  r.AddEvent(10, 1000, "2,0,Default,,0,0,0,,Once");
  EXPECT_EQ(r.EventCount(), 3);
}
