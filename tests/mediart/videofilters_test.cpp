// The table of the program's own video filters keeps one filter per name.
#include <gtest/gtest.h>

#include <algorithm>

#include "mediart/ffstub.h"
#include "mediart/videofilters.h"

namespace {

using quenlow::TVideoFilter;

// Init callback for stateless filters: sets the private pointer to null and returns 0.
int NoInit(const char*, void** priv) {
  *priv = nullptr;
  return 0;
}
int Pass(void*, AVFrame**) { return 0; }

// The pixel format list ends with AV_PIX_FMT_NONE.
const AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
// Two records share one name and a third differs only in letter case, to test that the table keys
// on the exact name.
const TVideoFilter kFirst = {"qtest-filter", "first", kFormats, NoInit, Pass, nullptr};
const TVideoFilter kSameName = {"qtest-filter", "second", kFormats, NoInit, Pass, nullptr};
const TVideoFilter kOtherCase = {"QTEST-FILTER", "third", kFormats, NoInit, Pass, nullptr};

// Counts registered entries whose name equals name exactly, so a duplicate registration would show
// as a count above one.
long Registrations(const char* name) {
  const auto all = quenlow::RegisteredVideoFilters();
  return std::count_if(all.begin(), all.end(),
                       [&](const TVideoFilter* f) { return std::string(f->name) == name; });
}

TEST(VideoFilterTable, OneRegistrationPerName) {
  EXPECT_EQ(quenlow::FindVideoFilter("qtest-filter"), nullptr);
  // RegisterVideoFilter returns false for the same record again and for another record with a
  // taken name, and the first record stays the one found.
  EXPECT_TRUE(quenlow::RegisterVideoFilter(&kFirst));
  EXPECT_FALSE(quenlow::RegisterVideoFilter(&kFirst));     // the same record again
  EXPECT_FALSE(quenlow::RegisterVideoFilter(&kSameName));  // another record, same name
  EXPECT_EQ(quenlow::FindVideoFilter("qtest-filter"), &kFirst);
  EXPECT_EQ(Registrations("qtest-filter"), 1);

  // Names compare exactly.
  EXPECT_EQ(quenlow::FindVideoFilter("QTEST-FILTER"), nullptr);
  EXPECT_TRUE(quenlow::RegisterVideoFilter(&kOtherCase));
  EXPECT_EQ(quenlow::FindVideoFilter("QTEST-FILTER"), &kOtherCase);
  EXPECT_EQ(quenlow::FindVideoFilter("qtest-filter"), &kFirst);

  // Once taken out, the name is free for another record.
  EXPECT_TRUE(quenlow::UnregisterVideoFilter(&kFirst));
  // Unregistering returns false once the record is gone, and the freed name can then be registered
  // by another record.
  EXPECT_FALSE(quenlow::UnregisterVideoFilter(&kFirst));
  EXPECT_EQ(quenlow::FindVideoFilter("qtest-filter"), nullptr);
  EXPECT_TRUE(quenlow::RegisterVideoFilter(&kSameName));
  EXPECT_EQ(quenlow::FindVideoFilter("qtest-filter"), &kSameName);
  EXPECT_EQ(quenlow::FindVideoFilter("QTEST-FILTER"), &kOtherCase);
}

TEST(VideoFilterTable, IncompleteRecordsAreRefused) {
  const TVideoFilter noName = {nullptr, nullptr, kFormats, NoInit, Pass, nullptr};
  const TVideoFilter emptyName = {"", nullptr, kFormats, NoInit, Pass, nullptr};
  const TVideoFilter noProcess = {"qtest-noprocess", nullptr, kFormats, NoInit, nullptr, nullptr};
  // A null record, a null or empty name and a null process callback each throw EAssertionFailed,
  // and the refused record cannot be found afterwards.
  EXPECT_THROW(quenlow::RegisterVideoFilter(nullptr), quenlow::EAssertionFailed);
  EXPECT_THROW(quenlow::RegisterVideoFilter(&noName), quenlow::EAssertionFailed);
  EXPECT_THROW(quenlow::RegisterVideoFilter(&emptyName), quenlow::EAssertionFailed);
  EXPECT_THROW(quenlow::RegisterVideoFilter(&noProcess), quenlow::EAssertionFailed);
  EXPECT_EQ(quenlow::FindVideoFilter("qtest-noprocess"), nullptr);
}

}  // namespace
