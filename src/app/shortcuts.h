// Launchers for the program: "Quenlow.desktop" on the user's desktop and in the applications
// menu ($XDG_DATA_HOME/applications). An existing launcher of that name is replaced.
#pragma once

#include <QString>

namespace quenlow {

// The user's desktop folder (xdg-user-dirs' DESKTOP, default ~/Desktop).
QString DesktopDir();

// Each returns the path of the launcher written, or an empty text when it could not be written.
QString CreateDesktopLink();
QString CreateStartMenuLink();

}  // namespace quenlow
