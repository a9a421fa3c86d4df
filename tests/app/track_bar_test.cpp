/*
 * Tests TTrackBar, the seek bar. It maps a position in microseconds to the slider's left edge
 * across the bar's width minus the 6-pixel slider, and it keeps the time label up to date. Clicks
 * and drags become seekRequested signals, preceded by pauseRequested when the player has ended.
 * The fixture gives the bar its player state and current position through SetPlayerAccess, and it
 * records every seek, its exact flag and each pause.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "app/track_bar.h"
#include "app/unit_def.h"
#include "app_env.h"

namespace {

using quenlow::TTrackBar;

// Positions and durations are in microseconds.
constexpr int64_t kSecond = 1000000;
// These are the state values the fixture returns to the bar through SetPlayerAccess.
constexpr int kPlay = 0, kPause = 1, kEnd = 5;

// A bar 606 pixels wide (W - S = 600) over a 600-second video: one pixel per second.
class TrackBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    label = TTrackBar::CreateLabelTime(nullptr);
    bar.SetLabelTime(label);
    bar.SetPlayerAccess([this] { return state; }, [this] { return currentPts; });
    bar.resize(606, TTrackBar::kHeight);
    bar.show();  // resize events reach shown widgets only
    bar.FileOpened(600 * kSecond);
    QObject::connect(&bar, &TTrackBar::seekRequested, [this](qint64 t, bool exact) {
      seeks << t;
      exacts << exact;
    });
    QObject::connect(&bar, &TTrackBar::pauseRequested, [this] {
      ++pauses;
      // The pause handler switches the state to paused, so the bar's later checks no longer see
      // the ended state.
      state = kPause;
    });
  }
  void TearDown() override { delete label; }
  TTrackBar bar;
  QLabel* label = nullptr;
  int state = kPlay;
  int64_t currentPts = 0;
  QList<qint64> seeks;
  QList<bool> exacts;
  int pauses = 0;
};

// With no file the bar is disabled at zero. With the slider at 40, the navy part is 40 wide and 5
// tall at y 2, and the grey right part starts at 46 (40 plus the slider's 6) and runs 254 pixels
// to the bar's end at 300.
TEST(TrackBarLayout, StartsDisabledAtZeroWithTheSpecifiedPanels) {
  TTrackBar bar;
  QLabel* label = TTrackBar::CreateLabelTime(&bar);
  bar.resize(300, 29);
  bar.show();
  EXPECT_EQ(bar.height(), 29);
  EXPECT_FALSE(bar.isEnabled());
  EXPECT_FALSE(label->isEnabled());
  EXPECT_EQ(label->text(), "00:00:00/00:00:00");
  EXPECT_EQ(label->width(), 92);
  EXPECT_EQ(bar.SliderLeft(), 0);
  auto* progress = bar.findChild<QWidget*>("PanelProgressBar");
  auto* slider = bar.findChild<QWidget*>("PanelSlider");
  auto* navy = bar.findChild<QWidget*>("PanelProgressLeft");
  ASSERT_TRUE(progress && slider && navy);
  EXPECT_EQ(progress->geometry(), QRect(0, 8, 300, 9));
  EXPECT_EQ(slider->size(), QSize(6, 9));
  bar.SetSliderLeft(40);
  EXPECT_EQ(slider->x(), 40);
  EXPECT_EQ(navy->geometry(), QRect(0, 2, 40, 5));
  EXPECT_EQ(bar.findChild<QWidget*>("PanelRight")->geometry(), QRect(46, 0, 254, 9));
}

TEST_F(TrackBarTest, OpeningAFileEnablesBarAndLabel) {
  EXPECT_TRUE(bar.isEnabled());
  EXPECT_TRUE(label->isEnabled());
  EXPECT_EQ(label->text(), "00:00:00/00:10:00");
  EXPECT_EQ(bar.DurationStr(), "/00:10:00");
}

TEST_F(TrackBarTest, PositionsMoveLabelAndSlider) {
  struct Case {
    int64_t pts;
    int L;
    const char* text;
  } cases[] = {
      {0, 0, "00:00:00/00:10:00"},
      {65 * kSecond + 999999, 65, "00:01:05/00:10:00"},
      {300 * kSecond, 300, "00:05:00/00:10:00"},
      {600 * kSecond, 600, "00:10:00/00:10:00"},
  };
  for (const auto& c : cases) {
    // 65 seconds plus 999999 microseconds gives 65 pixels and 00:01:05, so fractions of a second
    // are cut off, not rounded.
    bar.RODododiPosition(c.pts);
    EXPECT_EQ(bar.SliderLeft(), c.L) << c.pts;
    EXPECT_EQ(label->text(), QString(c.text)) << c.pts;
  }
  // A negative position leaves both the label and the slider as they were.
  bar.RODododiPosition(-1);  // ignored
  EXPECT_EQ(label->text(), "00:10:00/00:10:00");
  EXPECT_EQ(bar.SliderLeft(), 600);
}

// Without a positive duration, positions leave the slider at 0 and the label at zero, and clicks
// seek nothing.
TEST_F(TrackBarTest, WithoutADurationPositionsChangeNothing) {
  for (int64_t d : {int64_t(0), int64_t(-5)}) {
    bar.FileOpened(d);
    bar.RODododiPosition(10 * kSecond);
    EXPECT_EQ(label->text(), "00:00:00/" + quenlow::VideoTimeToStr(d));
    EXPECT_EQ(bar.SliderLeft(), 0);
    bar.PanelProgressRightClick(200);  // no seek can be computed
    EXPECT_TRUE(seeks.isEmpty());
  }
}

// A left click on the navy part puts the left edge at the click (40, so 40 seconds). A right click
// on the grey part puts the right edge there, so 406 minus 6 gives 400. Both seeks are exact and
// need no pause while playing.
TEST_F(TrackBarTest, ClicksSeekToTheSliderEdge) {
  bar.SetSliderLeft(100);
  bar.PanelProgressLeftClick(40);  // the left edge jumps to the click
  EXPECT_EQ(bar.SliderLeft(), 40);
  bar.PanelProgressRightClick(406);  // the right edge lands on the click
  EXPECT_EQ(bar.SliderLeft(), 400);
  EXPECT_EQ(seeks, (QList<qint64>{40 * kSecond, 400 * kSecond}));
  EXPECT_EQ(exacts, (QList<bool>{true, true}));
  EXPECT_EQ(pauses, 0);
  EXPECT_FALSE(bar.TrackChanging());
}

TEST_F(TrackBarTest, RealMouseClicksHitThePartUnderTheCursor) {
  bar.SetSliderLeft(100);
  // The slider spans 100 to 106, so x 300 is grey and gives 300 minus 6 = 294. Then x 20 is navy
  // and gives 20, and x 22 falls inside the new slider at 20 to 26.
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(300, 12));  // grey part
  EXPECT_EQ(bar.SliderLeft(), 294);
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(20, 12));  // navy part
  EXPECT_EQ(bar.SliderLeft(), 20);
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(22, 12));  // the slider: no click seek
  EXPECT_EQ(seeks, (QList<qint64>{294 * kSecond, 20 * kSecond}));
}

// While dragging, the left edge follows the mouse's x change since the press, clamped to 0 to 600,
// and y is ignored. From 50: +100 gives 150, -10 gives 40, -100 clamps to 0, +700 clamps to 600,
// and +549 gives 599.
TEST_F(TrackBarTest, DraggingPreviewsOnEveryMoveStopsAtBothEndsAndLandsExactlyOnRelease) {
  bar.SetSliderLeft(50);
  bar.PanelSliderMouseDown(QPoint(1000, 500));
  struct Step {
    int x;
    int L;
  } steps[] = {{1100, 150}, {990, 40}, {900, 0}, {1700, 600}, {1549, 599}};
  for (const auto& s : steps) {
    bar.PanelSliderMouseMove(QPoint(s.x, 480));
    EXPECT_EQ(bar.SliderLeft(), s.L) << s.x;
  }
  EXPECT_EQ(seeks, (QList<qint64>{150 * kSecond, 40 * kSecond, 0, 600 * kSecond, 599 * kSecond}));
  EXPECT_EQ(exacts, (QList<bool>{false, false, false, false, false}));
  bar.PanelSliderMouseUp();
  // The release seeks exactly where the handle was left; moves after it seek nothing.
  bar.PanelSliderMouseMove(QPoint(1200, 500));
  EXPECT_EQ(seeks.size(), 6);
  EXPECT_EQ(seeks.last(), 599 * kSecond);
  EXPECT_TRUE(exacts.last());
  EXPECT_EQ(bar.SliderLeft(), 599);
  // A press and release without a move seeks nothing.
  bar.PanelSliderMouseDown(QPoint(1000, 500));
  bar.PanelSliderMouseUp();
  EXPECT_EQ(seeks.size(), 6);
}

// At the end, the pause comes before the seek. The pause handler sets the state to paused, so it
// is set to ended again, and the drag's first move pauses a second time.
TEST_F(TrackBarTest, AfterTheEndAClickOrDragPausesBeforeSeeking) {
  state = kEnd;
  QList<QString> order;
  QObject::connect(&bar, &TTrackBar::pauseRequested, [&] { order << "pause"; });
  QObject::connect(&bar, &TTrackBar::seekRequested, [&] { order << "seek"; });
  bar.PanelProgressLeftClick(10);
  EXPECT_EQ(order, (QList<QString>{"pause", "seek"}));
  state = kEnd;
  bar.PanelSliderMouseDown(QPoint(0, 0));
  bar.PanelSliderMouseMove(QPoint(5, 0));
  EXPECT_EQ(pauses, 2);
}

// While a seek is being handled TrackChanging is true, so a position arriving then updates the
// label (500 seconds, 00:08:20) but leaves the slider at 30.
TEST_F(TrackBarTest, PositionsDuringASeekMoveTheLabelButNotTheSlider) {
  QObject::connect(&bar, &TTrackBar::seekRequested, [this] {
    EXPECT_TRUE(bar.TrackChanging());
    bar.RODododiPosition(500 * kSecond);
  });
  bar.PanelProgressLeftClick(30);
  EXPECT_EQ(label->text(), "00:08:20/00:10:00");
  EXPECT_EQ(bar.SliderLeft(), 30);
  bar.RODododiPosition(500 * kSecond);  // afterwards it moves again
  EXPECT_EQ(bar.SliderLeft(), 500);
}

// A resize while playing leaves the slider alone. While paused it maps currentPts anew: at width
// 406 there are 400 pixels, and 300 of 600 seconds gives 200. Once ended it shows the full bar: at
// width 206 that is 200.
TEST_F(TrackBarTest, ResizingRedrawsThePausedPositionOrTheFullBar) {
  currentPts = 300 * kSecond;
  state = kPlay;
  bar.SetSliderLeft(123);
  bar.resize(306, TTrackBar::kHeight);
  EXPECT_EQ(bar.SliderLeft(), 123);  // playing: the next position event will correct it
  state = kPause;
  bar.resize(406, TTrackBar::kHeight);
  EXPECT_EQ(bar.SliderLeft(), 200);
  state = kEnd;
  bar.resize(206, TTrackBar::kHeight);
  EXPECT_EQ(bar.SliderLeft(), 200);
  bar.ShowEnded();
  EXPECT_EQ(label->text(), "00:10:00/00:10:00");
  // A bar no wider than its slider maps nothing and seeks nothing.
  state = kPause;
  // Width 6 leaves no pixels to map onto, so the slider keeps 200 and the click seeks nothing.
  bar.resize(6, TTrackBar::kHeight);
  EXPECT_EQ(bar.SliderLeft(), 200);
  bar.PanelProgressLeftClick(3);
  EXPECT_TRUE(seeks.isEmpty());
}

}  // namespace
