// The recent-files list: the "最近播放" submenu and its file "LastPlayVideo.ini" (UTF-16LE with
// a byte-order mark, one full path per line, CR LF, newest first, at most 10 lines).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

namespace quenlow {

inline constexpr int kMaxLastPlayFiles = 10;

// A play-list item was chosen; the item is the one in the menu the handler was given.
using TMenuItemClick = std::function<void(QAction* item)>;

// The lines of a recent-files file: a byte-order mark selects UTF-16LE, UTF-16BE or UTF-8; a file
// without one is read as UTF-8. Lines after the 10th are dropped. Missing file: no lines.
QStringList ReadLastPlayList(const QString& fileName);
// The same rules applied to the bytes of such a file.
QStringList ParseLastPlayList(const QByteArray& bytes);
// Writes at most the first 10 entries in the file's format, replacing the file.
bool WriteLastPlayList(const QString& fileName, const QStringList& files);

// Deletes every item and refills the menu from the file: item "p: name" for each line p whose
// file exists (numbers follow the lines, so a missing file leaves a gap); "(空)" when empty.
void ReadLastFile(QMenu* AMenu, const QString& fileName, const TMenuItemClick& AOnClick);
// Writes the hints of the first 10 items when saveLastPlayFile is set; otherwise does nothing.
void SaveLastFile(QMenu* AMenu, const QString& fileName, bool saveLastPlayFile);
// Puts a file at the top (moving it when listed, else adding it and keeping 10), then renumbers.
void AddVideoFileToLastPlayMenu(const QString& AVideoFileName, QMenu* AMenu, const TMenuItemClick& AOnClick);
// Moves an item of the list to the top and renumbers (the first step of choosing a recent file).
void MoveLastPlayItemToTop(QMenu* AMenu, QAction* item);
// Empties the list, saves the empty list when saveLastPlayFile is set, then shows "(空)".
void ClearLastPlayMenu(QMenu* AMenu, const QString& fileName, bool saveLastPlayFile);

// The placeholder of an empty list.
void AddLastPlayPlaceholder(QMenu* AMenu);

}  // namespace quenlow
