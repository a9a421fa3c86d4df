// The progress bar above the transport buttons (PanelTrackBar): a 29-pixel strip holding a
// 9-pixel bar of three parts, the navy elapsed part [0, L), the purple 6-pixel slider [L, L + S)
// and the grey rest [L + S, W). Clicking either part or dragging the slider asks for a seek; the
// player's position events move the slider and the time label ("00:01:05/01:30:00").
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QFrame;
class QLabel;

namespace quenlow {

// The player states the bar cares about (TPlayState's values).
inline constexpr int kBarStatePause = 1;
inline constexpr int kBarStateEnd = 5;

class TTrackBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 29;
  static constexpr int kSliderWidth = 6;  // S

  explicit TTrackBar(QWidget* parent = nullptr);

  // The time label the bar keeps up to date (LabelTime, shown elsewhere); may be null.
  void SetLabelTime(QLabel* label);
  // Creates a label as LabelTime looks: 92 pixels wide, right-aligned, "00:00:00/00:00:00",
  // disabled until the first video opens.
  static QLabel* CreateLabelTime(QWidget* parent);

  // What the bar reads from the player: its state (TPlayState as an integer) and its
  // current position in microseconds.
  void SetPlayerAccess(std::function<int()> playState, std::function<int64_t()> currentPTS);

  // A file opened with duration ADuration: label "00:00:00/<total>", bar and label enabled, L = 0.
  void FileOpened(int64_t ADuration);
  // No video any more (the next one is opening): no length, the bar and the time disabled.
  void FileClosed();
  // The player's position event (also used with 0 when the player stops).
  void RODododiPosition(int64_t APTS);
  // The player reached the end: label "<total>/<total>", the bar full.
  void ShowEnded();
  // The panel changed size: redraw the paused position or the full bar for the new width.
  void PanelControlResize();

  // The user's actions, in bar coordinates (x) or screen coordinates (drag).
  void PanelProgressLeftClick(int x);
  void PanelProgressRightClick(int x);
  void PanelSliderMouseDown(const QPoint& screenPos);
  void PanelSliderMouseMove(const QPoint& screenPos);
  void PanelSliderMouseUp();

  int64_t Duration() const { return FDuration; }
  const QString& DurationStr() const { return FDurationStr; }
  bool TrackChanging() const { return FTrackChanging; }
  int SliderLeft() const { return L_; }  // L, the width of PanelLeft
  void SetSliderLeft(int L);
  int BarWidth() const;                  // W, the width of PanelProgressBar

  // The mapping between the bar and time; nothing when W <= S or D <= 0.
  std::optional<int> TimeToWidth(int64_t t) const;
  std::optional<int64_t> WidthToTime(int L) const;

 signals:
  // Seek to pts microseconds, no flags, without waiting. exact: the picture at pts (clicks and
  // the release of a drag); otherwise a quick key-frame preview while the handle is dragged.
  void seekRequested(qint64 pts, bool exact);
  // The player is at its end and must be paused before the seek that follows.
  void pauseRequested();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  enum class Part { None, Left, Slider, Right };
  Part PartAt(int x) const;
  void SeekTo(int L, bool AExact = true);
  void PauseIfEnded();
  void Layout();
  void SetTimeText(const QString& text);

  QFrame* PanelProgressBar;
  QFrame* PanelLeft;
  QFrame* PanelProgressLeft;
  QFrame* PanelSlider;
  QFrame* PanelRight;
  QFrame* PanelProgressRight;
  QLabel* LabelTime = nullptr;

  std::function<int()> playState_;
  std::function<int64_t()> currentPTS_;

  int64_t FDuration = 0;
  QString FDurationStr;
  bool FTrackChanging = false;
  bool FMouseDown = false;
  bool FDragged = false;  // the handle moved since the button went down
  QPoint FOldMousePos;
  int FOldWidth = 0;
  int L_ = 0;
  Part pressed_ = Part::None;
};

}  // namespace quenlow
