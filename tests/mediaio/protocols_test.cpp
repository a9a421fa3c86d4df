// The program's protocol table: registration without duplicates, lookup by a URL's scheme.
#include <gtest/gtest.h>

#include "mediart/ffstub.h"
#include "mediart/protocols.h"

using namespace quenlow;

namespace {
// Names unique to this test program, so the table starts without them.
const TURLProtocol kAlpha{"tbl-alpha", nullptr, nullptr, nullptr, nullptr, nullptr};
const TURLProtocol kAlphaAgain{"tbl-alpha", nullptr, nullptr, nullptr, nullptr, nullptr};
const TURLProtocol kAlphaUpper{"TBL-alpha", nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

TEST(ProtocolTable, OneProtocolPerNameCaseSensitive) {
  EXPECT_EQ(FindProtocol("tbl-alpha"), nullptr);
  EXPECT_TRUE(RegisterProtocol(&kAlpha));
  EXPECT_FALSE(RegisterProtocol(&kAlphaAgain));
  EXPECT_FALSE(RegisterProtocol(&kAlpha));
  EXPECT_EQ(FindProtocol("tbl-alpha"), &kAlpha);
  EXPECT_TRUE(RegisterProtocol(&kAlphaUpper));  // another name: case counts
  EXPECT_EQ(FindProtocol("TBL-alpha"), &kAlphaUpper);
  EXPECT_EQ(FindProtocol("Tbl-Alpha"), nullptr);

  const TURLProtocol nameless{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_THROW(RegisterProtocol(&nameless), EAssertionFailed);
  EXPECT_THROW(RegisterProtocol(nullptr), EAssertionFailed);
}

TEST(ProtocolTable, SchemeOfAURL) {
  struct TCase {
    const char* Url;
    const char* Scheme;
  } cases[] = {
      {"stream:12:", "stream"},
      {"unicode:x:/tmp/a.mp4", "unicode"},
      {"a+b-c.d:rest", "a+b-c.d"},
      {"/media/video:1.mkv", ""},  // a path with a colon
      {"video.mkv", ""},
      {":12:", ""},
      {"my stream:1:", ""},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(URLScheme(c.Url), c.Scheme) << c.Url;
}

TEST(ProtocolTable, LookupByUrl) {
  static const TURLProtocol beta{"tbl-beta", nullptr, nullptr, nullptr, nullptr, nullptr};
  RegisterProtocol(&beta);
  EXPECT_EQ(FindURLProtocol("tbl-beta:anything"), &beta);
  EXPECT_EQ(FindURLProtocol("TBL-BETA:anything"), nullptr);
  EXPECT_EQ(FindURLProtocol("tbl-beta"), nullptr);  // no colon: a file name
  EXPECT_EQ(FindURLProtocol("/x/tbl-beta:1"), nullptr);
}
