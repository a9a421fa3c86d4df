// Launchers for the program. The applications menu holds one entry for it, under the one
// desktop-file ID quenlow.desktop: the installed entry, the user's association entry
// ($XDG_DATA_HOME/applications/quenlow.desktop, see file_types.h) and the menu shortcut are
// that same ID, the user's file shadowing the installed one. The desktop gets its own
// "Quenlow.desktop".
#pragma once

#include <QString>

namespace quenlow {

class TDesktopFile;

// The user's desktop folder (xdg-user-dirs' DESKTOP, default ~/Desktop).
QString DesktopDir();

// Each returns the path of the launcher written, or an empty text when it could not be written.
// The menu shortcut is the association entry made visible (its MIME types stay); a shortcut
// of the former name Quenlow.desktop in the same folder is removed.
QString CreateDesktopLink();
QString CreateStartMenuLink();

// The Icon value of the entries the program writes: the theme name "quenlow" when the program
// runs from an installed tree that has the theme icon (<prefix>/bin beside
// <prefix>/share/icons/hicolor/scalable/apps/quenlow.svg), otherwise the absolute path of a
// copy of the icon written into the data folder.
QString LauncherIcon();

// True when a visible quenlow.desktop other than the user's own is in the menu's folders
// ($XDG_DATA_DIRS, an installed package).
bool InstalledMenuEntryExists();

// Makes entry start this program: Type, Name, Exec, Icon, Terminal; a shown entry also gets its
// comment and categories and loses NoDisplay, a hidden one gets NoDisplay=true. Returns
// whether anything changed.
bool SetLauncherKeys(TDesktopFile& entry, bool shown);

}  // namespace quenlow
