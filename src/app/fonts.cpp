/*
 * Builds the interface font from the family constant, at a point or pixel size, with a sans-serif
 * style hint for fallback.
 */
#include "fonts.h"

namespace quenlow {

QFont AppFont(int pointSize) {
  QFont f(QString::fromUtf8(kAppFontFamily), pointSize);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

QFont AppFontPixels(int pixelSize) {
  QFont f(QString::fromUtf8(kAppFontFamily));
  f.setPixelSize(pixelSize);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

}  // namespace quenlow
