// Qt's own windows (file dialogs, message boxes, the edit fields' context menus) speak the
// program's language: Chinese, whatever the user's locale says.
#pragma once

#include <QString>

class QAbstractFileIconProvider;
class QCoreApplication;

namespace quenlow {

// Loads Qt's Simplified Chinese catalogue "qtbase_zh_CN" from Qt's translations folder and
// installs it on the application. False when the catalogue is missing (the standard windows
// then stay in Qt's English).
bool InstallQtChineseTranslation(QCoreApplication* app);

// The file list's icons and types for file dialogs: a file's type is its media type's Chinese
// description from the shared MIME database, whichever way the database tags the language.
QAbstractFileIconProvider* ChineseFileTypes();

// The catalogue's full path (it may not exist).
QString QtChineseTranslationFile();

}  // namespace quenlow
