// Application-wide lists and helpers shared by the main window, the play lists and the dialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class QAction;

namespace quenlow {

// The 21 supported extensions, upper case with the dot, ".QUENL" first.
const QStringList& ExtNameTypeList();
// True when the file name's extension is one of them, compared case-insensitively.
bool IsSupportedVideoFile(const QString& fileName);

// Microseconds to "hh:mm:ss" (at least two digits each, hours unlimited; truncating).
QString VideoTimeToStr(int64_t AVideoTime);

// A file size in the batch lists: "#,### KB" of size / 1024, rounded half away from zero.
// Sizes that round to 0 show "0 KB".
QString FormatSizeKB(int64_t size);

// Text of a file name or stored name as a menu caption: '&' doubled (no accelerator is made
// from it), and control characters (a tab would start a shortcut text) shown as spaces.
QString MenuText(const QString& text);
// The inverse of the '&' doubling, for reading a caption back.
QString MenuTextPlain(const QString& caption);

// A menu item's hint (a full path for the play lists): kept as its status tip and tool tip.
void SetItemHint(QAction* item, const QString& hint);
QString ItemHint(const QAction* item);

// Whether two paths name the same file entry. File names on this system are case-sensitive, so
// "Movie.mp4" and "movie.mp4" are two files and compare unequal.
bool SamePath(const QString& a, const QString& b);

// UTF-8 paths for the container code.
std::string PathToStd(const QString& path);

}  // namespace quenlow
