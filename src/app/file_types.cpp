/*
 * Reads and writes the three per-user files that make up a file association: the desktop entry,
 * our MIME package and mimeapps.list. Every public call first turns the extension into a MIME type
 * with MimeTypeOfExt. GetFileType checks the three conditions in order and stops at the first that
 * fails. RegisterFileType writes only what differs and then refreshes the desktop caches for what
 * it wrote. DeleteFileType touches mimeapps.list alone. Our own types live in the package file,
 * which is always rewritten whole from a sorted set.
 */
#include "file_types.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "app_paths.h"
#include "desktop_file.h"
#include "shortcuts.h"

namespace quenlow {

namespace {
const QString kEntryGroup = QStringLiteral("Desktop Entry");
const QString kDefaults = QStringLiteral("Default Applications");
// Prefix of the types made up for extensions shared-mime-info does not know; the rest of the name
// is the extension without its dot.
const QString kOwnVideoPrefix = QStringLiteral("video/x-quenlow-");

// Extensions that shared-mime-info already knows, by the type it gives them.
const QHash<QString, QString>& SystemTypes() {
  static const QHash<QString, QString> table = {
      {".3gp", "video/3gpp"},      {".asf", "application/vnd.ms-asf"},
      {".avi", "video/x-msvideo"}, {".flv", "video/x-flv"},
      {".mkv", "video/x-matroska"}, {".mov", "video/quicktime"},
      {".mp4", "video/mp4"},       {".mpeg", "video/mpeg"},
      {".mpg", "video/mpeg"},      {".nsv", "video/x-nsv"},
      {".ogm", "video/x-ogm+ogg"}, {".rm", "application/vnd.rn-realmedia"},
      {".rmvb", "application/vnd.rn-realmedia"}, {".ts", "video/mp2t"},
      {".vob", "video/mpeg"},      {".wmv", "video/x-ms-wmv"},
  };
  return table;
}

// Turns a type back into its glob: "video/x-quenlow-abc" gives "*.abc", and the container type
// gives "*.quenl".
QString OwnTypeGlob(const QString& mimeType) {
  if (mimeType == kContainerMimeType) return "*.quenl";
  return "*." + mimeType.mid(kOwnVideoPrefix.size());
}

// The types our MIME package declares.
QSet<QString> ReadOwnTypes() {
  QSet<QString> types;
  QFile file(MimePackageFile());
  if (!file.open(QIODevice::ReadOnly)) return types;
  QXmlStreamReader xml(&file);
  QString current;
  while (!xml.atEnd()) {
    xml.readNext();
    // The type of the last mime-type element seen is the context for the glob elements that follow
    // it.
    if (xml.isStartElement() && xml.name() == u"mime-type") current = xml.attributes().value("type").toString();
    // A type counts only when its glob is exactly the pattern WriteOwnTypes writes for it, so an
    // entry with any other pattern is not taken as declared.
    if (xml.isStartElement() && xml.name() == u"glob" && IsOwnMimeType(current) &&
        xml.attributes().value("pattern").toString() == OwnTypeGlob(current)) {
      types.insert(current);
    }
  }
  // A malformed file gives an empty set, as if nothing were declared; so does a file that cannot
  // be opened.
  return xml.hasError() ? QSet<QString>() : types;
}

bool WriteOwnTypes(const QSet<QString>& types) {
  // Sorting makes the output depend only on the set, so writing the same set again gives the same
  // file.
  QStringList sorted(types.begin(), types.end());
  sorted.sort();
  if (!QDir().mkpath(QFileInfo(MimePackageFile()).absolutePath())) return false;
  // QSaveFile replaces the package only on commit, so a failed write leaves the old file whole.
  QSaveFile file(MimePackageFile());
  if (!file.open(QIODevice::WriteOnly)) return false;
  QXmlStreamWriter xml(&file);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement("mime-info");
  xml.writeDefaultNamespace("http://www.freedesktop.org/standards/shared-mime-info");
  for (const QString& type : sorted) {
    xml.writeStartElement("mime-type");
    xml.writeAttribute("type", type);
    const bool container = type == kContainerMimeType;
    xml.writeTextElement("comment", container ? "Quenlow encrypted video" : "Video (" + OwnTypeGlob(type) + ")");
    xml.writeStartElement("comment");
    xml.writeAttribute("xml:lang", "zh_CN");
    xml.writeCharacters(container ? QStringLiteral("Quenlow 加密视频") : QStringLiteral("视频"));
    xml.writeEndElement();
    // Only the non-container types are declared as subclasses of application/octet-stream.
    if (!container) {
      xml.writeEmptyElement("sub-class-of");
      xml.writeAttribute("type", "application/octet-stream");
    }
    xml.writeEmptyElement("glob");
    xml.writeAttribute("pattern", OwnTypeGlob(type));
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return file.commit();
}

void RunIfPresent(const QString& program, const QStringList& args) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return;
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(path, args);
  // Waits up to 30 seconds; the exit status is not looked at.
  p.waitForFinished(30000);
}

bool EntryHolds(const TDesktopFile& entry, const QString& type) {
  // An entry that starts another program file, or has no Exec key, holds no type at all.
  if (entry.Value(kEntryGroup, "Exec") != AssociationExecLine()) return false;
  return TDesktopFile::SplitList(entry.Value(kEntryGroup, "MimeType").value_or(QString())).contains(type);
}

bool IsOurDefault(const TDesktopFile& list, const QString& type) {
  QStringList apps = TDesktopFile::SplitList(list.Value(kDefaults, type).value_or(QString()));
  // Only the first application listed counts as the default; being named later in the list is not
  // enough.
  return !apps.isEmpty() && apps.first() == kAssociationEntry;
}
}  // namespace

QString MimeTypeOfExt(const QString& AExtType) {
  QString ext = AExtType.toLower();
  if (!ext.startsWith('.')) ext.prepend('.');
  // Letter case and the dot are evened out first, so "MKV", ".mkv" and "mkv" all give
  // video/x-matroska, and an unknown "abc" gives video/x-quenlow-abc.
  if (ext == ".quenl") return kContainerMimeType;
  auto it = SystemTypes().find(ext);
  if (it != SystemTypes().end()) return *it;
  return kOwnVideoPrefix + ext.mid(1);
}

bool IsOwnMimeType(const QString& mimeType) {
  return mimeType == kContainerMimeType || mimeType.startsWith(kOwnVideoPrefix);
}

QString AssociationDesktopFile() { return XdgDataHome() + "/applications/" + kAssociationEntry; }
QString MimePackageFile() { return XdgDataHome() + "/mime/packages/quenlow.xml"; }
QString MimeAppsListFile() { return XdgConfigHome() + "/mimeapps.list"; }

QString AssociationExecLine() { return TDesktopFile::QuoteExecArg(ProgramPath()) + " %f"; }

bool GetFileType(const QString& AExtType) {
  const QString type = MimeTypeOfExt(AExtType);
  if (!EntryHolds(TDesktopFile::Load(AssociationDesktopFile()), type)) return false;
  // Only our own types need the package declaration; types from the system table are taken as
  // existing.
  if (IsOwnMimeType(type) && !ReadOwnTypes().contains(type)) return false;
  return IsOurDefault(TDesktopFile::Load(MimeAppsListFile()), type);
}

void RegisterFileType(const QString& AExtType) {
  const QString type = MimeTypeOfExt(AExtType);

  TDesktopFile entry = TDesktopFile::Load(AssociationDesktopFile());
  // Hidden while it only opens files; shown once it is the menu's shortcut, and whenever it
  // shadows an installed entry of the same name (hiding it would hide that one too).
  const bool exists = QFileInfo::exists(AssociationDesktopFile());
  const bool shown = (exists && entry.Value(kEntryGroup, "NoDisplay") != QLatin1String("true")) ||
                     InstalledMenuEntryExists();
  // SetLauncherKeys' result seeds entryChanged, and ensure can only turn it on.
  bool entryChanged = SetLauncherKeys(entry, shown);
  auto ensure = [&](const QString& key, const QString& value) {
    if (entry.Value(kEntryGroup, key) != value) {
      entry.SetValue(kEntryGroup, key, value);
      entryChanged = true;
    }
  };
  QStringList types = TDesktopFile::SplitList(entry.Value(kEntryGroup, "MimeType").value_or(QString()));
  // Appending keeps the listed types and their order, and a type already present is not added
  // twice.
  if (!types.contains(type)) types.append(type);
  ensure("MimeType", TDesktopFile::JoinList(types));
  // The entry is not rewritten when every key already holds its value.
  if (entryChanged) entry.Save(AssociationDesktopFile());

  bool mimeChanged = false;
  if (IsOwnMimeType(type)) {
    QSet<QString> own = ReadOwnTypes();
    if (!own.contains(type)) {
      own.insert(type);
      // mimeChanged is set only by a successful write, so a failed write starts no database
      // update.
      mimeChanged = WriteOwnTypes(own);
    }
  }

  TDesktopFile list = TDesktopFile::Load(MimeAppsListFile());
  if (!IsOurDefault(list, type)) {
    QStringList apps = TDesktopFile::SplitList(list.Value(kDefaults, type).value_or(QString()));
    // Removing before prepending moves a later mention of our entry to the front instead of
    // listing it twice.
    apps.removeAll(kAssociationEntry);
    apps.prepend(kAssociationEntry);
    list.SetValue(kDefaults, type, TDesktopFile::JoinList(apps));
    list.Save(MimeAppsListFile());
  }

  // The caches are rebuilt only for files that changed, and only after all the writes.
  if (mimeChanged) RunIfPresent("update-mime-database", {XdgDataHome() + "/mime"});
  if (entryChanged) RefreshDesktopDatabase();
}

void RefreshDesktopDatabase() { RunIfPresent("update-desktop-database", {XdgDataHome() + "/applications"}); }

void DeleteFileType(const QString& AExtType) {
  const QString type = MimeTypeOfExt(AExtType);
  TDesktopFile list = TDesktopFile::Load(MimeAppsListFile());
  auto value = list.Value(kDefaults, type);
  if (!value) return;
  QStringList apps = TDesktopFile::SplitList(*value);
  // When our entry is not listed for the type, nothing is written.
  if (!apps.removeAll(kAssociationEntry)) return;
  // A list that becomes empty drops the key rather than leaving an empty value.
  if (apps.isEmpty()) {
    list.RemoveValue(kDefaults, type);
  } else {
    list.SetValue(kDefaults, type, TDesktopFile::JoinList(apps));
  }
  list.Save(MimeAppsListFile());
}

}  // namespace quenlow
