#include "qt_translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QMutex>
#include <QStandardPaths>
#include <QTranslator>
#include <QXmlStreamReader>

#include <cstring>

namespace quenlow {

namespace {
constexpr const char* kCatalogue = "qtbase_zh_CN";

// The texts Qt's Chinese catalogue lacks: the file types of the file dialog's list, and labels
// that a newer Qt gave a shortcut letter ("&Look in:" for "Look in:", Qt 6.11) before its
// catalogue caught up: the catalogue's text of the label without the letter, with "(&L)".
class TMissingTexts : public QTranslator {
 public:
  TMissingTexts(const QTranslator* catalogue, QObject* parent) : QTranslator(parent), catalogue_(catalogue) {}
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") == 0) return FileType(sourceText);
    const char* amp = sourceText ? std::strchr(sourceText, '&') : nullptr;
    if (!amp || !QChar::isLetterOrNumber(uchar(amp[1])) ||
        !catalogue_->translate(context, sourceText, disambiguation, n).isEmpty())
      return {};
    QByteArray plain(sourceText);
    plain.remove(amp - sourceText, 1);
    QString text = catalogue_->translate(context, plain.constData(), disambiguation, n);
    if (text.isEmpty() || text.contains('&')) return {};
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == ':' || text[end - 1] == QChar(0xFF1A) || text[end - 1].isSpace())) --end;
    return text.left(end) + "(&" + QChar(amp[1]).toUpper() + ")" + text.mid(end);
  }

 private:
  static QString FileType(const char* sourceText) {
    static const struct {
      const char* source;
      const char* text;
    } texts[] = {{"Folder", "文件夹"}, {"File Folder", "文件夹"}, {"Drive", "驱动器"},
                 {"Shortcut", "快捷方式"}, {"Alias", "快捷方式"}, {"File", "文件"}};
    for (const auto& t : texts)
      if (qstrcmp(sourceText, t.source) == 0) return QString::fromUtf8(t.text);
    return {};
  }
  const QTranslator* catalogue_;
};

// The Chinese description of a media type, as the shared MIME database's file of that type
// (mime/<type>.xml) gives it; empty when it has none. The database tags Chinese "zh_CN" up to
// shared-mime-info 2.2 and "zh-Hans-CN" from 2.3, which Qt's own look-up does not match.
QString ChineseMimeComment(const QString& mimeName) {
  static QMutex lock;  // the file list asks from its own thread
  static QHash<QString, QString> known;
  QMutexLocker locker(&lock);
  const auto found = known.constFind(mimeName);
  if (found != known.constEnd()) return *found;
  static const QStringList tags = {"zh-Hans-CN", "zh_CN", "zh-CN", "zh-Hans", "zh_Hans_CN", "zh"};
  QString best;
  qsizetype bestRank = tags.size();
  QFile file(QStandardPaths::locate(QStandardPaths::GenericDataLocation, "mime/" + mimeName + ".xml"));
  if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
      if (!xml.isStartElement() || xml.name() != QLatin1String("comment")) continue;
      const qsizetype rank = tags.indexOf(xml.attributes().value("xml:lang").toString());
      const QString text = xml.readElementText();
      if (rank >= 0 && rank < bestRank) {
        best = text;
        bestRank = rank;
      }
    }
  }
  known.insert(mimeName, best);
  return best;
}

class TChineseFileTypes : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isFile()) {
      const QString comment = ChineseMimeComment(mimes_.mimeTypeForFile(info).name());
      if (!comment.isEmpty()) return comment;
    }
    return QFileIconProvider::type(info);
  }

 private:
  QMimeDatabase mimes_;
};
}  // namespace

QAbstractFileIconProvider* ChineseFileTypes() {
  static TChineseFileTypes provider;
  return &provider;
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
  QCoreApplication::installTranslator(new TMissingTexts(translator, app));
  // The dialogs' dates, sizes and file types (the media types' own descriptions) in Chinese too.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
  installed = translator;
  return true;
}

}  // namespace quenlow
