/*
 * Resolves the application's file locations: the program path (a pinned value when set, else Qt's
 * application path, else the resolved /proc/self/exe link) and its folder, plus the XDG data and
 * config roots, from which the data folder, its fixed file names and the settings file are built.
 * The environment is read on every call.
 */
#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quenlow {

namespace {
// An empty value means nothing is pinned, so ProgramPath falls through to the real path.
QString& PinnedProgramPath() {
  static QString path;
  return path;
}

QString XdgDir(const char* variable, const char* fallbackUnderHome) {
  QString value = qEnvironmentVariable(variable);
  // The base-directory rules ignore relative values.
  if (value.isEmpty() || !QDir::isAbsolutePath(value)) value = QDir::homePath() + "/" + fallbackUnderHome;
  while (value.size() > 1 && value.endsWith('/')) value.chop(1);
  return value;
}
}  // namespace

QString ProgramPath() {
  if (!PinnedProgramPath().isEmpty()) return PinnedProgramPath();
  QString path = QCoreApplication::applicationFilePath();
  if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return path;
}

QString ExePath() {
  QString dir = QFileInfo(ProgramPath()).absolutePath();
  // For a program in "/", absolutePath is already "/", so no second slash is added.
  return dir.endsWith('/') ? dir : dir + "/";
}

QString XdgDataHome() { return XdgDir("XDG_DATA_HOME", ".local/share"); }
QString XdgConfigHome() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

QString InfoFileDir() { return XdgDataHome() + "/Quenlow"; }

QString CreateInfoFileDir() {
  QString dir = InfoFileDir();
  // The path is returned whether or not mkpath could create it.
  QDir().mkpath(dir);
  return dir;
}

QString LastPlayVideoFile() { return InfoFileDir() + "/LastPlayVideo.ini"; }
QString TextAdFileName() { return InfoFileDir() + "/qn10text.db"; }
QString ImageAdFileName() { return InfoFileDir() + "/qn10image.db"; }

QString RegistryFileName() { return XdgConfigHome() + "/Quenlow/1.0.conf"; }

void SetProgramPathForTesting(const QString& path) { PinnedProgramPath() = path; }

}  // namespace quenlow
