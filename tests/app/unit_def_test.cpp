/*
 * Checks the app's text helpers against fixed tables: time and size formatting, the extension list
 * and the file check built on it, menu-caption escaping with the hint round trip, and the three
 * open-dialog filter lists. Each table test loops over its cases and streams the input into the
 * failure message, so a failing row names itself.
 */
#include <QAction>

#include "app/open_filters.h"
#include "app/unit_def.h"
#include "app_env.h"

namespace {

// The cases show the time is cut, not rounded (999999 µs stays 00:00:00), and the hour field grows
// past two digits (360000000000 µs is 100 hours).
TEST(VideoTimeToStr, FormatsTruncatedHoursMinutesSeconds) {
  struct Case {
    int64_t us;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},           {999999, "00:00:00"},           {59999999, "00:00:59"},
      {65000000, "00:01:05"},    {3600000000LL, "01:00:00"},     {5400000000LL, "01:30:00"},
      {360000000000LL, "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(quenlow::VideoTimeToStr(c.us), QString(c.text)) << c.us;
}

// Half a kilobyte rounds up: 511 bytes give 0 KB, 512 give 1 KB, 1535 stay 1 KB and 1536 give 2
// KB; 1073741824 bytes print as 1,048,576 KB.
TEST(FormatSizeKB, RoundsKilobytesWithThousandsSeparators) {
  struct Case {
    int64_t size;
    const char* text;
  } cases[] = {
      {0, "0 KB"},       {511, "0 KB"},          {512, "1 KB"},           {1024, "1 KB"},
      {1535, "1 KB"},    {1536, "2 KB"},         {1024000, "1,000 KB"},  {999 * 1024, "999 KB"},
      {1073741824LL, "1,048,576 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(quenlow::FormatSizeKB(c.size), QString(c.text)) << c.size;
}

TEST(ExtNameTypeList, HoldsTheTwentyOneExtensionsInOrder) {
  const QStringList& list = quenlow::ExtNameTypeList();
  ASSERT_EQ(list.size(), 21);
  EXPECT_EQ(list.first(), ".QUENL");
  EXPECT_EQ(list.join(""), ".QUENL.3GP.ASF.AVI.AVM.AVS.DAT.FLV.MKV.MOV.MP4.MPEG.MPG.NSV.OGM.RM.RMVB.TP.TS.VOB.WMV");
  // Matching ignores case and looks only at the last extension of the file name; a bare name "mp4"
  // or a dotted folder name does not count.
  EXPECT_TRUE(quenlow::IsSupportedVideoFile("/v/Movie.Mp4"));
  EXPECT_TRUE(quenlow::IsSupportedVideoFile("/v/a.b.quenl"));
  EXPECT_FALSE(quenlow::IsSupportedVideoFile("/v/mp4"));
  EXPECT_FALSE(quenlow::IsSupportedVideoFile("/v.mp4/readme.txt"));
}

TEST(MenuText, FileNamesNeverBecomeAcceleratorsOrShortcuts) {
  EXPECT_EQ(quenlow::MenuText("Tom & Jerry.mp4"), "Tom && Jerry.mp4");
  EXPECT_EQ(quenlow::MenuText("a\tCtrl+Q\nb"), "a Ctrl+Q b");
  // Making an escaped caption plain gives back the original text, so doubled ampersands survive
  // the round trip.
  EXPECT_EQ(quenlow::MenuTextPlain(quenlow::MenuText("x&&y&z")), "x&&y&z");
  QAction a("caption");
  // The hint is stored raw and read back unchanged, while the tooltip escapes the markup.
  quenlow::SetItemHint(&a, "/v/<b>bold</b>.mp4");
  EXPECT_EQ(quenlow::ItemHint(&a), "/v/<b>bold</b>.mp4");
  EXPECT_TRUE(a.toolTip().contains("&lt;b&gt;")) << a.toolTip().toStdString();  // shown, not rendered
}

TEST(OpenFilters, KeepCaptionsAndMatchEveryPatternInBothCases) {
  const auto play = quenlow::PlayOpenFilters();
  // Index 0 carries all 21 patterns and index 22 is all files; the entries between follow the
  // extension order from QUENL to WMV.
  ASSERT_EQ(play.size(), 23);
  EXPECT_EQ(play[0].Description, QStringLiteral("所有视频(*.QUENL;*.3GP;*.AVI;*.DAT;*.MKV;*.MOV;*.MP4;*.MPG;*.RM;*.RMVB;*.WMV)"));
  EXPECT_EQ(play[0].Patterns.size(), 21);
  EXPECT_EQ(play[1].Description, QStringLiteral("加密视频(*.QUENL)"));
  EXPECT_EQ(play[2].Description, QStringLiteral("3GP视频(*.3GP)"));
  EXPECT_EQ(play[21].Description, QStringLiteral("WMV视频(*.WMV)"));
  EXPECT_EQ(play[22].Description, QStringLiteral("所有文件(*.*)"));
  // The filter text keeps the caption and adds each pattern in lower and upper case; the all-files
  // entry becomes a bare "*".
  EXPECT_EQ(quenlow::QtFilterText(play[1]), QStringLiteral("加密视频(*.QUENL) (*.quenl *.QUENL)"));
  EXPECT_EQ(quenlow::QtFilterText(play[22]), QStringLiteral("所有文件(*.*) (*)"));

  const auto encrypt = quenlow::EncryptOpenFilters();
  // The encrypt list drops the encrypted extension, so it has one entry fewer and its first entry
  // holds 20 patterns.
  ASSERT_EQ(encrypt.size(), 22);
  EXPECT_FALSE(encrypt[0].Patterns.contains("*.QUENL"));
  EXPECT_EQ(encrypt[0].Patterns.size(), 20);
  const auto decrypt = quenlow::DecryptOpenFilters();
  ASSERT_EQ(decrypt.size(), 2);
  EXPECT_EQ(decrypt[0].Description, QStringLiteral("加密视频(*.quenl)"));
}

}  // namespace
