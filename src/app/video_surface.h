// PanelPlay, the black surface the player draws its pictures into. It is a native child window
// of its own: its winId() is the X11 window the player hands to SDL. While a playback runs Qt
// leaves its painting to the player (WA_PaintOnScreen, no paint engine); SDL never hears of
// exposures or size changes of a foreign window, so the surface reports both to its owner.
// When nothing plays it paints itself black.
#pragma once

#include <QWidget>
#include <functional>

namespace quenlow {

class TVideoSurface : public QWidget {
  Q_OBJECT
 public:
  explicit TVideoSurface(QWidget* parent = nullptr);

  // The window handle given to the player.
  unsigned long ScreenHandle();

  // On while a playback owns the window; switching off repaints it black at once.
  void SetPlaying(bool playing);
  bool Playing() const { return playing_; }

  // Raised while playing: the window was exposed, or got a new size (width, height).
  std::function<void()> OnExpose;
  std::function<void(int, int)> OnResize;
  // Double click (full screen) and the context menu (position in global coordinates).
  std::function<void()> OnDoubleClick;
  std::function<void(const QPoint&)> OnContextMenu;
  // The mouse wheel turned by whole steps (positive: away from the user).
  std::function<void(int)> OnWheel;

  QPaintEngine* paintEngine() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  bool playing_ = false;
  int wheel_ = 0;  // eighths of a degree not yet turned into a step
};

}  // namespace quenlow
