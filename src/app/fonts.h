// The interface font: the installed CJK sans font (WenQuanYi Micro Hei) at the sizes the
// windows ask for; without a CJK font every Chinese text would render as boxes.
#pragma once

#include <QFont>

namespace quenlow {

inline constexpr const char* kAppFontFamily = "WenQuanYi Micro Hei";

QFont AppFont(int pointSize);
QFont AppFontPixels(int pixelSize);

}  // namespace quenlow
