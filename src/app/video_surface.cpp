#include "video_surface.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

namespace quenlow {

TVideoSurface::TVideoSurface(QWidget* parent) : QWidget(parent) {
  setObjectName("PanelPlay");
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Clicks focus the surface through the player's input routing while a playback owns it.
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(1, 1);
}

unsigned long TVideoSurface::ScreenHandle() { return static_cast<unsigned long>(winId()); }

void TVideoSurface::SetPlaying(bool playing) {
  if (playing_ == playing) return;
  playing_ = playing;
  setAttribute(Qt::WA_PaintOnScreen, playing);
  if (!playing) repaint();  // the last picture goes at once
}

QPaintEngine* TVideoSurface::paintEngine() const {
  return playing_ ? nullptr : QWidget::paintEngine();
}

void TVideoSurface::paintEvent(QPaintEvent*) {
  if (playing_) {
    if (OnExpose) OnExpose();
    return;
  }
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

void TVideoSurface::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (playing_ && OnResize) OnResize(e->size().width(), e->size().height());
}

void TVideoSurface::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnDoubleClick) OnDoubleClick();
}

void TVideoSurface::wheelEvent(QWheelEvent* e) {
  // 120 eighths of a degree make a step; fine-grained wheels and touch pads add up to one.
  wheel_ += e->angleDelta().y();
  const int steps = wheel_ / 120;
  wheel_ -= steps * 120;
  if (steps != 0 && OnWheel) OnWheel(steps);
  e->accept();
}

void TVideoSurface::contextMenuEvent(QContextMenuEvent* e) {
  if (OnContextMenu) OnContextMenu(e->globalPos());
}

}  // namespace quenlow
