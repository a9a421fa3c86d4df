// File associations on the desktop. An extension is associated with the program when
//  1. the desktop entry $XDG_DATA_HOME/applications/quenlow.desktop starts this program file
//     ("Exec=<program> %f") and lists the extension's MIME type (the entry is also the menu
//     shortcut, shortcuts.h),
//  2. the MIME type exists: a shared-mime-info type, or one of ours declared in
//     $XDG_DATA_HOME/mime/packages/quenlow.xml (".quenl" is application/x-quenlow), and
//  3. $XDG_CONFIG_HOME/mimeapps.list names quenlow.desktop first as the type's default.
#pragma once

#include <QString>
#include <QStringList>

namespace quenlow {

inline constexpr const char* kAssociationEntry = "quenlow.desktop";
inline constexpr const char* kContainerMimeType = "application/x-quenlow";

// The MIME type an extension (with its dot, any letter case) is associated through.
QString MimeTypeOfExt(const QString& AExtType);
// True when the type is declared by our own MIME package rather than shared-mime-info.
bool IsOwnMimeType(const QString& mimeType);

// The three files.
QString AssociationDesktopFile();
QString MimePackageFile();
QString MimeAppsListFile();

// True when all three conditions above hold for AExtType.
bool GetFileType(const QString& AExtType);
// Makes the three hold, writing only what differs, then refreshes the desktop's caches.
void RegisterFileType(const QString& AExtType);
// Removes only our default for the extension's type; the desktop entry and the MIME package stay.
void DeleteFileType(const QString& AExtType);

// The Exec line the desktop entry carries for this program.
QString AssociationExecLine();

// Runs update-desktop-database on $XDG_DATA_HOME/applications (when it is installed).
void RefreshDesktopDatabase();

}  // namespace quenlow
