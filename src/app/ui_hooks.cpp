#include "ui_hooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QTextDocument>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>

namespace quenlow {

namespace {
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
}  // namespace

void ShowWarning(QWidget* parent, const QString& text) {
  if (WarningHook()) {
    WarningHook()(parent, text);
    return;
  }
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kAppCaption), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // names from disk or containers are text, never markup
  fprintf(stderr, "quenlow: %s\n", qPrintable(text));  // also in the session's log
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
  if (DialogHook()) return DialogHook()(dialog);
  return dialog.exec();
}

void OpenUrl(const QUrl& url) {
  if (OpenUrlHook()) {
    OpenUrlHook()(url);
    return;
  }
  QDesktopServices::openUrl(url);
}

QStringList ChooseOpenFiles(QWidget* parent, const QStringList& filters, int selectedFilter, bool multiple) {
  if (OpenFilesHook()) return OpenFilesHook()(parent, filters, selectedFilter, multiple);
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setNameFilters(filters);
  if (selectedFilter >= 0 && selectedFilter < filters.size()) dialog.selectNameFilter(filters[selectedFilter]);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

QString QuotedPath(const QString& path) { return QStringLiteral("“") + path + QStringLiteral("”"); }

void SetWarningHook(TWarningHook hook) { WarningHook() = std::move(hook); }
void SetBeepHook(TBeepHook hook) { BeepHook() = std::move(hook); }
void SetDialogHook(TDialogHook hook) { DialogHook() = std::move(hook); }
void SetOpenUrlHook(TOpenUrlHook hook) { OpenUrlHook() = std::move(hook); }
void SetOpenFilesHook(TOpenFilesHook hook) { OpenFilesHook() = std::move(hook); }

}  // namespace quenlow
