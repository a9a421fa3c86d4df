// Where the application keeps its files: the program's own folder, the per-user data folder
// ($XDG_DATA_HOME/Quenlow) and the settings file ($XDG_CONFIG_HOME/Quenlow/1.0.conf).
// Every function reads the environment when called, so a changed XDG variable takes effect.
#pragma once

#include <QString>

namespace quenlow {

// Full path of the running program file.
QString ProgramPath();
// The program's folder with a trailing '/'.
QString ExePath();

// $XDG_DATA_HOME (default ~/.local/share) and $XDG_CONFIG_HOME (default ~/.config), no trailing '/'.
QString XdgDataHome();
QString XdgConfigHome();

// The per-user data folder, $XDG_DATA_HOME/Quenlow (not created).
QString InfoFileDir();
// Creates InfoFileDir with any missing parents; returns it.
QString CreateInfoFileDir();
QString LastPlayVideoFile();  // InfoFileDir + "/LastPlayVideo.ini"
QString TextAdFileName();     // InfoFileDir + "/qn10text.db"
QString ImageAdFileName();    // InfoFileDir + "/qn10image.db"

// The settings file standing for the key "Software\Quenlow\1.0".
QString RegistryFileName();

// Tests and tools may pin the program path (the association entries and the single-instance
// name are derived from it); an empty text returns to the real one.
void SetProgramPathForTesting(const QString& path);

}  // namespace quenlow
