/*
 * Builds the bar from six frames that ignore the mouse, so the widget itself hit-tests presses
 * against L_ and turns clicks and drags into pauseRequested and seekRequested. Player events
 * arrive through FileOpened, RODododiPosition, ShowEnded and FileClosed, which map microseconds to
 * a slider left edge with TimeToWidth and place every frame in Layout. A resize re-lays the frames
 * and, while paused or ended, recomputes L for the new width.
 */
#include "track_bar.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

#include "fonts.h"
#include "unit_def.h"

namespace quenlow {

namespace {
constexpr int kTopSpacer = 8;     // above the bar
constexpr int kBarHeight = 9;     // PanelProgressBar; 8 + 9 + 12 = 29
constexpr int kStripSpacer = 2;   // above and below the 5-pixel coloured strips
constexpr int kStripHeight = 5;

// An invalid colour leaves the frame unfilled so its parent shows through; a valid one is also set
// for the disabled group, so the strips keep their colour while the bar is disabled.
QFrame* Panel(QWidget* parent, const char* name, const QColor& colour) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setAttribute(Qt::WA_TransparentForMouseEvents);  // the bar hit-tests its parts itself
  if (colour.isValid()) {
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::Disabled, QPalette::Window, colour);
    f->setPalette(p);
  }
  return f;
}
}  // namespace

TTrackBar::TTrackBar(QWidget* parent) : QWidget(parent) {
  setObjectName("PanelTrackBar");
  setFixedHeight(kHeight);
  PanelProgressBar = Panel(this, "PanelProgressBar", QColor());
  PanelLeft = Panel(PanelProgressBar, "PanelLeft", QColor());
  PanelProgressLeft = Panel(PanelLeft, "PanelProgressLeft", QColor(0x00, 0x00, 0x80));      // navy
  PanelSlider = Panel(PanelProgressBar, "PanelSlider", QColor(0x80, 0x00, 0x80));          // purple
  PanelRight = Panel(PanelProgressBar, "PanelRight", QColor());
  PanelProgressRight = Panel(PanelRight, "PanelProgressRight", QColor(0x80, 0x80, 0x80));  // grey
  // Disabled until FileOpened; this first Layout runs with whatever width the widget has now.
  setEnabled(false);
  Layout();
}

QLabel* TTrackBar::CreateLabelTime(QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("00:00:00/00:00:00"), parent);
  label->setObjectName("LabelTime");
  label->setFixedWidth(92);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setTextFormat(Qt::PlainText);
  label->setFont(AppFont(8));
  label->setEnabled(false);
  return label;
}

void TTrackBar::SetLabelTime(QLabel* label) { LabelTime = label; }

void TTrackBar::SetPlayerAccess(std::function<int()> playState, std::function<int64_t()> currentPTS) {
  playState_ = std::move(playState);
  currentPTS_ = std::move(currentPTS);
}

int TTrackBar::BarWidth() const { return width(); }  // PanelProgressBar spans the whole strip

// The slider's left edge moves over W - S pixels. Example: W = 406, D = 100,000,000 µs and t =
// 25,000,000 µs give 400 * 25,000,000 / 100,000,000 = 100.
std::optional<int> TTrackBar::TimeToWidth(int64_t t) const {
  const int64_t span = BarWidth() - kSliderWidth;
  if (span <= 0 || FDuration <= 0) return std::nullopt;
  return static_cast<int>(span * t / FDuration);
}

// The inverse of TimeToWidth over the same span: L = 100 on that 406-pixel bar gives 100,000,000 *
// 100 / 400 = 25,000,000 µs.
std::optional<int64_t> TTrackBar::WidthToTime(int L) const {
  const int64_t span = BarWidth() - kSliderWidth;
  if (span <= 0 || FDuration <= 0) return std::nullopt;
  return FDuration * L / span;
}

void TTrackBar::SetSliderLeft(int L) {
  L_ = L;
  Layout();
}

// With W = 406 and L = 100, PanelLeft covers x 0..99, PanelSlider 100..105, and PanelRight starts
// at 106 and is 300 wide; the coloured strips sit 2 pixels down inside the left and right panels.
void TTrackBar::Layout() {
  const int W = width();
  PanelProgressBar->setGeometry(0, kTopSpacer, W, kBarHeight);
  // A bar narrower than before shows the slider at its end until the next position arrives.
  const int L = std::clamp(L_, 0, std::max(0, W - kSliderWidth));
  PanelLeft->setGeometry(0, 0, L, kBarHeight);
  PanelProgressLeft->setGeometry(0, kStripSpacer, L, kStripHeight);
  PanelSlider->setGeometry(L, 0, kSliderWidth, kBarHeight);
  PanelRight->setGeometry(L + kSliderWidth, 0, std::max(0, W - L - kSliderWidth), kBarHeight);
  PanelProgressRight->setGeometry(0, kStripSpacer, PanelRight->width(), kStripHeight);
}

void TTrackBar::SetTimeText(const QString& text) {
  if (LabelTime) LabelTime->setText(text);
}

void TTrackBar::FileOpened(int64_t ADuration) {
  FDuration = ADuration;
  FDurationStr = "/" + VideoTimeToStr(FDuration);
  SetTimeText("00:00:00" + FDurationStr);
  if (LabelTime) LabelTime->setEnabled(true);
  setEnabled(true);
  SetSliderLeft(0);
}

void TTrackBar::FileClosed() {
  FDuration = 0;
  FDurationStr = "/" + VideoTimeToStr(0);
  SetTimeText(VideoTimeToStr(0) + FDurationStr);
  if (LabelTime) LabelTime->setEnabled(false);
  setEnabled(false);
  SetSliderLeft(0);
}

// The time text follows every valid position, but the slider stays put while SeekTo is emitting,
// so a position arriving during the seek leaves the slider where the seek put it.
void TTrackBar::RODododiPosition(int64_t APTS) {
  if (APTS < 0 || FDuration <= 0) return;
  SetTimeText(VideoTimeToStr(APTS) + FDurationStr);
  if (FTrackChanging) return;
  if (auto L = TimeToWidth(APTS)) SetSliderLeft(*L);
}

void TTrackBar::ShowEnded() {
  SetTimeText(VideoTimeToStr(FDuration) + FDurationStr);
  SetSliderLeft(std::max(0, BarWidth() - kSliderWidth));
}

// Without a state accessor the state is -1 and neither branch runs, leaving L_ as Layout clamped
// it.
void TTrackBar::PanelControlResize() {
  const int state = playState_ ? playState_() : -1;
  if (state == kBarStatePause) {
    if (auto L = TimeToWidth(currentPTS_ ? currentPTS_() : 0)) SetSliderLeft(*L);
  } else if (state == kBarStateEnd) {
    SetSliderLeft(std::max(0, BarWidth() - kSliderWidth));
  }
}

void TTrackBar::PauseIfEnded() {
  if (playState_ && playState_() == kBarStateEnd) emit pauseRequested();
}

// Places the slider before emitting so the handler sees the new L_; FTrackChanging is set only for
// the duration of the emit, and nothing is emitted when the bar has no span or no duration.
void TTrackBar::SeekTo(int L, bool AExact) {
  SetSliderLeft(L);
  FTrackChanging = true;
  if (auto t = WidthToTime(L)) emit seekRequested(*t, AExact);
  FTrackChanging = false;
}

void TTrackBar::PanelProgressLeftClick(int x) {
  PauseIfEnded();
  SeekTo(x);
}

void TTrackBar::PanelProgressRightClick(int x) {
  PauseIfEnded();
  // Shifts by S so the slider ends at the clicked pixel instead of starting there, as a left click
  // does.
  SeekTo(x - kSliderWidth);
}

void TTrackBar::PanelSliderMouseDown(const QPoint& screenPos) {
  FMouseDown = true;
  FDragged = false;
  FOldMousePos = screenPos;
  FOldWidth = L_;
}

void TTrackBar::PanelSliderMouseMove(const QPoint& screenPos) {
  if (!FMouseDown) return;
  PauseIfEnded();
  // Follows the pointer in screen coordinates relative to the press: pressed at x 500 with L 100,
  // the pointer at 530 gives L 130, clamped to [0, W - S].
  const int L = std::clamp(screenPos.x() - FOldMousePos.x() + FOldWidth, 0, std::max(0, width() - kSliderWidth));
  FDragged = true;
  SeekTo(L, false);
}

void TTrackBar::PanelSliderMouseUp() {
  if (!FMouseDown) return;
  FMouseDown = false;
  // The previews while dragging showed key frames; the release shows the picture there.
  if (FDragged) SeekTo(L_, true);
  FDragged = false;
}

TTrackBar::Part TTrackBar::PartAt(int x) const {
  if (x < 0 || x >= BarWidth()) return Part::None;
  if (x < L_) return Part::Left;
  if (x < L_ + kSliderWidth) return Part::Slider;
  return Part::Right;
}

void TTrackBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
  PanelControlResize();
}

void TTrackBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = PartAt(e->position().toPoint().x());
  if (pressed_ == Part::Slider) PanelSliderMouseDown(e->globalPosition().toPoint());
}

// Every move reaches the drag handler, which ignores it unless the press landed on the slider.
void TTrackBar::mouseMoveEvent(QMouseEvent* e) { PanelSliderMouseMove(e->globalPosition().toPoint()); }

void TTrackBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int x = e->position().toPoint().x();
  const Part released = PartAt(x);
  const Part pressed = pressed_;
  pressed_ = Part::None;
  // A drag ends wherever the button is released; a press on Left or Right seeks only when released
  // on that same part, so moving off the part cancels the click.
  if (pressed == Part::Slider) {
    PanelSliderMouseUp();
  } else if (pressed == Part::Left && released == Part::Left) {
    PanelProgressLeftClick(x);  // a click: pressed and released on the same part
  } else if (pressed == Part::Right && released == Part::Right) {
    PanelProgressRightClick(x);
  }
}

}  // namespace quenlow
