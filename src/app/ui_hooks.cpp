#include "ui_hooks.h"

#include "app_quit.h"
#include "qt_translation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QFileDialog>
#include <QTextDocument>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>

namespace quenlow {

namespace {
TWarningHook& InformationHook() {
  static TWarningHook hook;
  return hook;
}

TWarningHook& WarningHook() {
  static TWarningHook hook;
  return hook;
}
TBeepHook& BeepHook() {
  static TBeepHook hook;
  return hook;
}
TDialogHook& DialogHook() {
  static TDialogHook hook;
  return hook;
}
TOpenUrlHook& OpenUrlHook() {
  static TOpenUrlHook hook;
  return hook;
}
TOpenFilesHook& OpenFilesHook() {
  static TOpenFilesHook hook;
  return hook;
}
std::function<void(QFileDialog&)>& OpenDialogShownHook() {
  static std::function<void(QFileDialog&)> hook;
  return hook;
}
QString& CurrentVideoFile() {
  static QString path;
  return path;
}
QString& LastOpenFolder() {
  static QString path;
  return path;
}
}  // namespace

// Once the program is on its way out no new modal window opens: each would only be left again.
void ShowWarning(QWidget* parent, const QString& text) {
  if (QuitRequested()) return;
  if (WarningHook()) {
    WarningHook()(parent, text);
    return;
  }
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kAppCaption), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // names from disk or containers are text, never markup
  fprintf(stderr, "quenlow: %s\n", qPrintable(text));  // also in the session's log
  box.exec();
}

void ShowInformation(QWidget* parent, const QString& text) {
  if (QuitRequested()) return;
  if (InformationHook()) {
    InformationHook()(parent, text);
    return;
  }
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(kAppCaption), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void ShowException(QWidget* parent, const std::exception& e) { ShowWarning(parent, QString::fromUtf8(e.what())); }

void Beep() {
  if (BeepHook()) {
    BeepHook()();
    return;
  }
  QApplication::beep();
}

int ExecDialog(QDialog& dialog) {
  if (QuitRequested()) return QDialog::Rejected;
  if (DialogHook()) return DialogHook()(dialog);
  return dialog.exec();
}

bool OpenUrl(const QUrl& url) {
  if (OpenUrlHook()) return OpenUrlHook()(url);
  return QDesktopServices::openUrl(url);
}

void SetCurrentVideoFile(const QString& path) { CurrentVideoFile() = path; }

QString OpenDialogFolder() {
  const QString video = CurrentVideoFile();
  if (!video.isEmpty()) {
    const QFileInfo info(video);
    if (info.absoluteDir().exists()) return info.absolutePath();
  }
  if (!LastOpenFolder().isEmpty() && QDir(LastOpenFolder()).exists()) return LastOpenFolder();
  return QString();
}

QStringList ChooseOpenFiles(QWidget* parent, const QStringList& filters, int selectedFilter, bool multiple) {
  if (QuitRequested()) return {};
  if (OpenFilesHook()) return OpenFilesHook()(parent, filters, selectedFilter, multiple);
  // The list reads a folder's types in a thread of its own from the moment it is made: it starts
  // at the file system's root (folders only, as a rule) and reads the folder to show once it
  // has the provider of Chinese types.
  QFileDialog dialog(parent, QString(), QDir::rootPath());
  dialog.setIconProvider(ChineseFileTypes());
  const QString folder = OpenDialogFolder();
  dialog.setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // The list shows each filter's caption only; its patterns (both letter cases) still apply.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(filters);
  if (selectedFilter >= 0 && selectedFilter < filters.size()) dialog.selectNameFilter(filters[selectedFilter]);
  dialog.setSizeGripEnabled(true);
  if (OpenDialogShownHook()) QTimer::singleShot(0, &dialog, [&dialog] { OpenDialogShownHook()(dialog); });
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  if (!files.isEmpty()) LastOpenFolder() = QFileInfo(files.first()).absolutePath();
  return files;
}

QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

QString QuotedPath(const QString& path) { return QStringLiteral("“") + path + QStringLiteral("”"); }

void SetWarningHook(TWarningHook hook) { WarningHook() = std::move(hook); }
void SetInformationHook(TWarningHook hook) { InformationHook() = std::move(hook); }
void SetBeepHook(TBeepHook hook) { BeepHook() = std::move(hook); }
void SetDialogHook(TDialogHook hook) { DialogHook() = std::move(hook); }
void SetOpenUrlHook(TOpenUrlHook hook) { OpenUrlHook() = std::move(hook); }
void SetOpenFilesHook(TOpenFilesHook hook) { OpenFilesHook() = std::move(hook); }
void SetOpenDialogShownHook(std::function<void(QFileDialog&)> hook) { OpenDialogShownHook() = std::move(hook); }
void ForgetLastOpenFolder() { LastOpenFolder().clear(); }

}  // namespace quenlow
