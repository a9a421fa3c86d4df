// The 16 x 16 pictures of the transport and speaker buttons, drawn at run time. The four of the
// image list ImageListSound keep their indexes: 0 sound off, 1 sound on, 2 play, 3 pause.
#pragma once

#include <QIcon>

namespace quenlow {

inline constexpr int kGlyphSoundOff = 0;
inline constexpr int kGlyphSoundOn = 1;
inline constexpr int kGlyphPlay = 2;
inline constexpr int kGlyphPause = 3;

QIcon ImageListSound(int index);
QIcon StopGlyph();
QIcon PreviousGlyph();
QIcon NextGlyph();

// The program's icon (also installed as quenlow.svg).
QIcon AppIcon();

}  // namespace quenlow
