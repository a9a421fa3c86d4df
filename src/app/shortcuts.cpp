#include "shortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "app_paths.h"
#include "desktop_file.h"

namespace quenlow {

namespace {
QString WriteLauncher(const QString& folder) {
  if (folder.isEmpty() || !QDir().mkpath(folder)) return {};
  const QString fileName = folder + "/Quenlow.desktop";
  const QString program = ProgramPath();
  QString text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Quenlow\n";
  text += QStringLiteral("Comment=播放和加密私人视频\n");
  text += "Exec=" + TDesktopFile::QuoteExecArg(program) + " %f\n";
  text += "Path=" + QFileInfo(program).absolutePath() + "\n";
  text += "Icon=quenlow\n";
  text += "Terminal=false\n";
  text += "Categories=AudioVideo;Video;Player;\n";
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(text.toUtf8());
  if (!file.commit()) return {};
  // Desktops start only launchers that are executable.
  QFile::setPermissions(fileName, QFile::permissions(fileName) | QFile::ExeOwner | QFile::ExeUser);
  return fileName;
}
}  // namespace

QString DesktopDir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return dir.isEmpty() ? QDir::homePath() + "/Desktop" : dir;
}

QString CreateDesktopLink() { return WriteLauncher(DesktopDir()); }

QString CreateStartMenuLink() { return WriteLauncher(XdgDataHome() + "/applications"); }

}  // namespace quenlow
