#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quenlow {

namespace {
constexpr const char* kCatalogue = "qtbase_zh_CN";
}

QString QtChineseTranslationFile() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/" + QString::fromLatin1(kCatalogue) + ".qm";
}

bool InstallQtChineseTranslation(QCoreApplication* app) {
  // One catalogue per process: a second call (tests make several windows) changes nothing.
  static QTranslator* installed = nullptr;
  if (installed) return true;
  auto* translator = new QTranslator(app);
  // An explicit file name: the user's locale does not take part in the choice.
  if (!translator->load(QString::fromLatin1(kCatalogue), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace quenlow
