/*
 * Writes the program's launchers as desktop entries. SetLauncherKeys fills the keys every launcher
 * shares and reports whether any changed; CreateDesktopLink builds a fresh entry in the desktop
 * folder, while CreateStartMenuLink edits the association entry in place so its other keys
 * survive, then removes an older duplicate and refreshes the desktop database. LauncherIcon
 * chooses between the theme icon name and a copied SVG.
 */
#include "shortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "app_paths.h"
#include "desktop_file.h"
#include "file_types.h"
#include "quenlow_icon.h"

namespace quenlow {

namespace {
const QString kEntryGroup = QStringLiteral("Desktop Entry");

bool Ensure(TDesktopFile& entry, const QString& key, const QString& value) {
  // A missing value never equals the wanted one, so it is set and counts as a change.
  if (entry.Value(kEntryGroup, key) == value) return false;
  entry.SetValue(kEntryGroup, key, value);
  return true;
}

// Desktops start only launchers that are executable.
void MakeExecutable(const QString& fileName) {
  QFile::setPermissions(fileName, QFile::permissions(fileName) | QFile::ExeOwner | QFile::ExeUser);
}

// The same file, unchanged when it already holds these bytes.
bool WriteIfDifferent(const QString& fileName, const QByteArray& bytes) {
  QFile current(fileName);
  // Comparing first leaves an unchanged icon untouched; an unreadable or missing file falls
  // through to the write.
  if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes) return true;
  current.close();
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) return false;
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}
}  // namespace

QString DesktopDir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return dir.isEmpty() ? QDir::homePath() + "/Desktop" : dir;
}

QString LauncherIcon() {
  if (QFileInfo::exists(QDir::cleanPath(ExePath() + "../share/icons/hicolor/scalable/apps/quenlow.svg")))
    return "quenlow";
  const QString copy = InfoFileDir() + "/quenlow.svg";
  // When the copy cannot be written the theme name is used anyway.
  return WriteIfDifferent(copy, QByteArray(kQuenlowIconSvg)) ? copy : QStringLiteral("quenlow");
}

bool InstalledMenuEntryExists() {
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  // The XDG default when the variable is unset or empty.
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share/:/usr/share/");
  const QString own = QFileInfo(AssociationDesktopFile()).absoluteFilePath();
  for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts)) {
    const QString entry = QFileInfo(dir + "/applications/" + kAssociationEntry).absoluteFilePath();
    // The user's own entry is compared by absolute path and skipped, so it never counts as
    // installed.
    if (entry == own || !QFileInfo::exists(entry)) continue;
    // An entry counts unless NoDisplay is exactly "true", so an entry without the key counts.
    if (TDesktopFile::Load(entry).Value(kEntryGroup, "NoDisplay") != QLatin1String("true")) return true;
  }
  return false;
}

bool SetLauncherKeys(TDesktopFile& entry, bool shown) {
  bool changed = false;
  changed |= Ensure(entry, "Type", "Application");
  changed |= Ensure(entry, "Name", "Quenlow");
  changed |= Ensure(entry, "Exec", AssociationExecLine());
  changed |= Ensure(entry, "Icon", LauncherIcon());
  changed |= Ensure(entry, "Terminal", "false");
  if (shown) {
    changed |= Ensure(entry, "Comment", QStringLiteral("播放、加密和解密私人视频"));
    changed |= Ensure(entry, "Categories", "AudioVideo;Video;Player;");
    // Present with any value, even "false", it is removed and counted as a change.
    if (entry.Value(kEntryGroup, "NoDisplay")) {
      entry.RemoveValue(kEntryGroup, "NoDisplay");
      changed = true;
    }
  } else {
    // A hidden entry keeps any Comment and Categories it already had.
    changed |= Ensure(entry, "NoDisplay", "true");
  }
  return changed;
}

QString CreateDesktopLink() {
  const QString fileName = DesktopDir() + "/Quenlow.desktop";
  TDesktopFile entry;
  SetLauncherKeys(entry, true);
  // Path is set apart from SetLauncherKeys and makes the program's folder the launcher's working
  // directory.
  entry.SetValue(kEntryGroup, "Path", QFileInfo(ProgramPath()).absolutePath());
  if (!entry.Save(fileName)) return {};
  MakeExecutable(fileName);
  return fileName;
}

QString CreateStartMenuLink() {
  const QString fileName = AssociationDesktopFile();
  TDesktopFile entry = TDesktopFile::Load(fileName);
  SetLauncherKeys(entry, true);
  entry.SetValue(kEntryGroup, "Path", QFileInfo(ProgramPath()).absolutePath());
  if (!entry.Save(fileName)) return {};
  MakeExecutable(fileName);
  // The shortcut's former name: a second menu entry for the same program.
  const QString former = XdgDataHome() + "/applications/Quenlow.desktop";
  const TDesktopFile old = TDesktopFile::Load(former);
  // Removed only when it looks like this program's: Name exactly "Quenlow" and an Exec mentioning
  // "quenlow"; a missing Exec never matches.
  if (old.Value(kEntryGroup, "Name") == QLatin1String("Quenlow") &&
      old.Value(kEntryGroup, "Exec").value_or(QString()).contains(QLatin1String("quenlow")))
    QFile::remove(former);
  RefreshDesktopDatabase();
  return fileName;
}

}  // namespace quenlow
