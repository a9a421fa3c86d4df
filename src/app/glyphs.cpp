/*
 * Draws the button pictures and the program icon at run time with QPainter. Glyph renders a
 * drawing lambda twice on a transparent 16 by 16 pixmap: in dark ink as the Normal image and in
 * grey as the Disabled one, so a disabled button shows a greyed picture. ImageListSound picks one
 * of four drawings by index. AppIcon scales one 64-unit design to four sizes.
 */
#include "glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace quenlow {

namespace {

constexpr int kSize = 16;
const QColor kInk(40, 40, 40);

template <class Draw>
QIcon Glyph(Draw draw) {
  QIcon icon;
  for (int enabled = 0; enabled < 2; ++enabled) {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = enabled ? kInk : QColor(160, 160, 160);
    // Shapes are filled with the ink by default; drawings that want strokes set their own pen and
    // brush.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    draw(p, ink);
    p.end();
    icon.addPixmap(pm, enabled ? QIcon::Normal : QIcon::Disabled);
  }
  return icon;
}

void Speaker(QPainter& p) {
  p.drawPolygon(QPolygonF({{2, 6}, {5, 6}, {9, 2}, {9, 14}, {5, 10}, {2, 10}}));
}

}  // namespace

QIcon ImageListSound(int index) {
  switch (index) {
    case kGlyphSoundOff:
      return Glyph([](QPainter& p, const QColor&) {
        Speaker(p);
        // The cross is red in both modes; only the speaker follows the ink.
        p.setPen(QPen(QColor(200, 0, 0), 1.6));
        p.drawLine(QPointF(10.5, 5.5), QPointF(15, 10.5));
        p.drawLine(QPointF(15, 5.5), QPointF(10.5, 10.5));
      });
    case kGlyphSoundOn:
      return Glyph([](QPainter& p, const QColor& ink) {
        Speaker(p);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.4));
        // Qt arc angles are in sixteenths of a degree: a start of -60° with a span of 120° gives a
        // wave facing right.
        p.drawArc(QRectF(7, 5, 5, 6), -60 * 16, 120 * 16);
        p.drawArc(QRectF(6, 2.5, 9, 11), -60 * 16, 120 * 16);
      });
    case kGlyphPlay:
      return Glyph([](QPainter& p, const QColor&) { p.drawPolygon(QPolygonF({{4, 2}, {14, 8}, {4, 14}})); });
    case kGlyphPause:
    // Any index other than the first three draws pause.
    default:
      return Glyph([](QPainter& p, const QColor&) {
        p.drawRect(QRectF(4, 3, 3, 10));
        p.drawRect(QRectF(9, 3, 3, 10));
      });
  }
}

QIcon StopGlyph() {
  return Glyph([](QPainter& p, const QColor&) { p.drawRect(QRectF(4, 4, 8, 8)); });
}

QIcon PreviousGlyph() {
  return Glyph([](QPainter& p, const QColor&) {
    p.drawRect(QRectF(3, 3, 2, 10));
    p.drawPolygon(QPolygonF({{13, 3}, {5, 8}, {13, 13}}));
  });
}

QIcon NextGlyph() {
  return Glyph([](QPainter& p, const QColor&) {
    p.drawRect(QRectF(11, 3, 2, 10));
    p.drawPolygon(QPolygonF({{3, 3}, {11, 8}, {3, 13}}));
  });
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 64-unit design onto the pixmap: at 16 pixels the factor is 0.25, so the rounded
    // square spans 0.5 to 15.5.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 48, 96));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(QColor(240, 190, 40));
    p.drawPolygon(QPolygonF({{24, 16}, {48, 32}, {24, 48}}));
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace quenlow
