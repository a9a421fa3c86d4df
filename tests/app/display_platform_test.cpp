// Which windowing system the program asks Qt for, from the session's environment.
#include <gtest/gtest.h>

#include "app/display_platform.h"

namespace {

using quenlow::TDisplayChoice;

// Each row passes its qpa, wayland and session strings with a probe. A non-empty qpa, an x11
// session or an all-empty environment is kept as is without probing. A Wayland display or session
// probes X and gives dcX11 only when X answers, otherwise dcWaylandOnly.
TEST(DisplayPlatform, WaylandSessionsRunOnXWaylandWhenItAnswersAndTheUsersChoiceWins) {
  struct Case {
    const char* qpa;
    const char* wayland;
    const char* session;
    bool xAnswers;
    TDisplayChoice choice;
    bool probes;  // whether the X display is asked at all
  } cases[] = {
      {"", "wayland-0", "", true, TDisplayChoice::dcX11, true},
      {"", "", "wayland", true, TDisplayChoice::dcX11, true},
      {"", "wayland-0", "wayland", false, TDisplayChoice::dcWaylandOnly, true},
      {"wayland", "wayland-0", "wayland", true, TDisplayChoice::dcAsIs, false},
      {"xcb", "wayland-0", "wayland", false, TDisplayChoice::dcAsIs, false},
      {"", "", "x11", true, TDisplayChoice::dcAsIs, false},
      {"", "", "", false, TDisplayChoice::dcAsIs, false},
  };
  for (const Case& c : cases) {
    int asked = 0;
    const TDisplayChoice got = quenlow::ChooseDisplayPlatform(
        {c.qpa, c.wayland, c.session}, [&] { return ++asked, c.xAnswers; });
    const std::string what = std::string(c.qpa) + "|" + c.wayland + "|" + c.session;
    EXPECT_EQ(got, c.choice) << what;
    EXPECT_EQ(asked > 0, c.probes) << what;
  }
}

}  // namespace
