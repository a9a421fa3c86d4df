/*
 * Tests the filter description parser: SplitFilterDescription cuts at top-level commas and flags
 * semicolons, ParseFilterSegment splits one piece into name, arguments and labels, and
 * BuildFilterStages turns each filter the given predicate accepts into its own native stage while
 * joining the runs of other filters back into library graph text.
 */
#include <gtest/gtest.h>

#include "player/filter_description.h"

using namespace quenlow;

namespace {

// Predicate for BuildFilterStages: only these three names, matched exactly, become native stages.
bool Native(const std::string& name) {
  return name == "nativeeq" || name == "nativehue" || name == "rotate";
}

// Stages as compact text: "N:name(args)" for native stages, "G:graph" for library graphs.
std::vector<std::string> Describe(const std::vector<TFilterStage>& stages) {
  std::vector<std::string> out;
  for (const TFilterStage& s : stages)
    out.push_back(s.Native ? "N:" + s.Name + "(" + s.Args + ")" : "G:" + s.Graph);
  return out;
}

}  // namespace

TEST(SplitFilterDescription, CutsOnlyAtTopLevelCommas) {
  // Blanks around pieces are kept; ParseFilterSegment trims them.
  EXPECT_EQ(SplitFilterDescription("a=1:2, b"), (std::vector<std::string>{"a=1:2", " b"}));
  EXPECT_EQ(SplitFilterDescription("a='x,y',b"), (std::vector<std::string>{"a='x,y'", "b"}));
  EXPECT_EQ(SplitFilterDescription("t=a\\,b,c"), (std::vector<std::string>{"t=a\\,b", "c"}));
  EXPECT_EQ(SplitFilterDescription("[in,x]a,b[o]"), (std::vector<std::string>{"[in,x]a", "b[o]"}));
  // A trailing comma gives an empty last piece instead of being dropped.
  EXPECT_EQ(SplitFilterDescription("a,"), (std::vector<std::string>{"a", ""}));
  bool semicolon = false;
  // The flag is set only for a semicolon outside quotes, and a later call without one clears it.
  SplitFilterDescription("a;b", &semicolon);
  EXPECT_TRUE(semicolon);
  SplitFilterDescription("a=';'", &semicolon);
  EXPECT_FALSE(semicolon);
}

TEST(ParseFilterSegment, NameArgsAndLabels) {
  TFilterSegment s = ParseFilterSegment("  nativeeq=1:2:3:4 ");
  EXPECT_EQ(s.Name, "nativeeq");
  EXPECT_EQ(s.Args, "1:2:3:4");
  EXPECT_TRUE(s.HasArgs);
  EXPECT_FALSE(s.HasLabels);
  EXPECT_EQ(s.Text, "nativeeq=1:2:3:4");

  // The @ suffix of the name is dropped and the quotes around the arguments go, while the space
  // inside them stays.
  s = ParseFilterSegment("nativehue@left='10: 20'");
  EXPECT_EQ(s.Name, "nativehue");
  EXPECT_EQ(s.Args, "10: 20");

  // Labels are removed and the escaped colon comes back as a plain colon.
  s = ParseFilterSegment("[in] scale=w=1\\:2 [out]");
  EXPECT_EQ(s.Name, "scale");
  EXPECT_EQ(s.Args, "w=1:2");
  EXPECT_TRUE(s.HasLabels);

  s = ParseFilterSegment("hflip");
  EXPECT_EQ(s.Name, "hflip");
  EXPECT_FALSE(s.HasArgs);
}

struct StagesCase {
  const char* desc;
  bool ok;
  std::vector<std::string> stages;
};

class FilterStages : public testing::TestWithParam<StagesCase> {};

TEST_P(FilterStages, RoutesNativeFiltersAndGroupsTheRest) {
  std::vector<TFilterStage> stages;
  std::string error;
  EXPECT_EQ(BuildFilterStages(GetParam().desc, Native, stages, error), GetParam().ok) << error;
  if (GetParam().ok)
    EXPECT_EQ(Describe(stages), GetParam().stages);
  else
    EXPECT_FALSE(error.empty());
}

// Failures come from a native filter in a semicolon graph or behind an input label, and from an
// empty piece, a trailing comma included; with no native filter even a labelled graph passes as
// one piece.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterStages,
    testing::Values(
        StagesCase{"nativeeq=0:0:3:4, nativehue=5:6:7:8", true,
                   {"N:nativeeq(0:0:3:4)", "N:nativehue(5:6:7:8)"}},
        StagesCase{"nativeeq=1, scale=320:240, hflip ,rotate=30,vflip", true,
                   {"N:nativeeq(1)", "G:scale=320:240,hflip", "N:rotate(30)", "G:vflip"}},
        StagesCase{"scale='w=iw/2,h=ih/2',nativeeq", true, {"G:scale='w=iw/2,h=ih/2'", "N:nativeeq()"}},
        StagesCase{"drawtext=text=a\\,b,nativehue=1:1", true, {"G:drawtext=text=a\\,b", "N:nativehue(1:1)"}},
        // Without native filters the description passes untouched, complex graphs included.
        StagesCase{"[in]split[a][b];[a][b]hstack[out]", true, {"G:[in]split[a][b];[a][b]hstack[out]"}},
        StagesCase{" hflip", true, {"G: hflip"}},
        StagesCase{"", true, {}},
        StagesCase{"   ", true, {}},
        StagesCase{"split[a][b];[a]nativeeq=1[c];[b][c]hstack", false, {}},
        StagesCase{"[x]nativeeq=1", false, {}},
        StagesCase{"nativeeq=1,,hflip", false, {}},
        StagesCase{"nativeeq=1,", false, {}}));
