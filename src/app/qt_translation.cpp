#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quenlow {

namespace {
constexpr const char* kCatalogue = "qtbase_zh_CN";

// The texts Qt's Chinese catalogue lacks: the file types of the file dialog's list.
class TMissingTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    static const struct {
      const char* source;
      const char* text;
    } texts[] = {{"Folder", "文件夹"}, {"File Folder", "文件夹"}, {"Drive", "驱动器"},
                 {"Shortcut", "快捷方式"}, {"Alias", "快捷方式"}, {"File", "文件"}};
    for (const auto& t : texts)
      if (qstrcmp(sourceText, t.source) == 0) return QString::fromUtf8(t.text);
    return {};
  }
};
}  // namespace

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
  QCoreApplication::installTranslator(new TMissingTexts(app));
  // The dialogs' dates, sizes and file types (the media types' own descriptions) in Chinese too.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
  installed = translator;
  return true;
}

}  // namespace quenlow
