/*
 * Tests the chain helpers of video_filters.h: SplitFilterDescription cuts only at commas outside
 * quotes, escapes and labels, dropping the blank after a comma, and FilterItemName gives a piece's
 * filter name without labels or arguments, which IsNativeVideoFilter checks against the native
 * names.
 */
#include "player/video_filters.h"

#include <gtest/gtest.h>

using namespace quenlow;

TEST(FilterDescription, SplitsAtTopLevelCommasOnly) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"nativeeq=1:2:0:0, nativehue=3:4:0:0", {"nativeeq=1:2:0:0", "nativehue=3:4:0:0"}},
      {"scale=320:240,hflip", {"scale=320:240", "hflip"}},
      {"drawtext=text='a,b':x=1,null", {"drawtext=text='a,b':x=1", "null"}},
      {"select=eq(n\\,0),null", {"select=eq(n\\,0)", "null"}},
      {"[in]null[x],[x]hflip", {"[in]null[x]", "[x]hflip"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFilterDescription(c.in), c.want) << c.in;
}

TEST(FilterDescription, ItemNamesAndNativeFilters) {
  EXPECT_EQ(FilterItemName("nativeeq=1:2:0:0"), "nativeeq");
  EXPECT_EQ(FilterItemName("[a]rotate"), "rotate");
  EXPECT_EQ(FilterItemName("hflip"), "hflip");
  EXPECT_TRUE(IsNativeVideoFilter("nativeeq"));
  EXPECT_TRUE(IsNativeVideoFilter("nativehue"));
  EXPECT_TRUE(IsNativeVideoFilter("rotate"));
  // hue is a library filter name, not the native nativehue.
  EXPECT_FALSE(IsNativeVideoFilter("hue"));
}
