// The current-folder play list: the "当前文件夹" submenu with every supported video of the folder
// of the file last opened, sorted by name, the playing one marked; it drives previous and next.
#pragma once

#include <QString>

#include "recent_list.h"

class QAction;
class QMenu;

namespace quenlow {

// Whether the previous and next buttons may be used.
struct TFolderNeighbours {
  bool Previous = false;
  bool Next = false;
};

// The list before any file was opened: one disabled item "(无)".
void ResetCurrentFolderMenu(QMenu* AMenu);

// Refills the menu from the folder of AVideoFileName (supported extensions, any letter case;
// sorted case-insensitively in the user's collation), marks that file, and tells which
// neighbours exist. A folder that cannot be read leaves the menu empty and both false.
TFolderNeighbours AddCurrentFolderVideoToMenu(const QString& AVideoFileName, QMenu* AMenu,
                                              const TMenuItemClick& AOnClick);

// Shows "name <stored name>" for each container in the menu that APlayPswdStr opens; other
// captions stay as they are.
void GetEncryptFileOldFileName(QMenu* AMnFolderVideo, const QString& APlayPswdStr);

// Marks an item of the list (chosen directly or by previous/next) and tells its neighbours.
TFolderNeighbours SelectFolderItem(QMenu* AMenu, QAction* item);

// The item just before / after the one whose hint is currentFile; nothing when the file is not
// listed or has no such neighbour.
QAction* FolderItemBefore(QMenu* AMenu, const QString& currentFile);
QAction* FolderItemAfter(QMenu* AMenu, const QString& currentFile);

}  // namespace quenlow
