// Qt's own windows (file dialogs, message boxes, the edit fields' context menus) speak the
// program's language: Chinese, whatever the user's locale says.
#pragma once

#include <QString>

class QCoreApplication;

namespace quenlow {

// Loads Qt's Simplified Chinese catalogue "qtbase_zh_CN" from Qt's translations folder and
// installs it on the application. False when the catalogue is missing (the standard windows
// then stay in Qt's English).
bool InstallQtChineseTranslation(QCoreApplication* app);

// The catalogue's full path (it may not exist).
QString QtChineseTranslationFile();

}  // namespace quenlow
