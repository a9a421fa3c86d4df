// The few ways the application talks to the user outside its windows: warning boxes, the
// system beep, modal dialogs and opening files or addresses with the desktop. Each goes through
// a replaceable hook so tests can watch (and answer) them without a person at the screen.
#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QDialog;
class QFileDialog;
class QUrl;
class QWidget;

namespace quenlow {

inline constexpr const char* kAppCaption = "Quenlow";

// A modal box titled "Quenlow" with a warning icon.
void ShowWarning(QWidget* parent, const QString& text);
// A modal box titled "Quenlow" with an information icon: a piece of work has ended well.
void ShowInformation(QWidget* parent, const QString& text);
// What the application shows for an exception that reached the top of an event handler.
void ShowException(QWidget* parent, const std::exception& e);
// The default system beep.
void Beep();
// Runs a dialog modally and returns its result (QDialog::Accepted / Rejected).
int ExecDialog(QDialog& dialog);
// Opens a file or an address with the desktop's default handler; false when none took it.
bool OpenUrl(const QUrl& url);

// Asks for existing files to open (several when multiple is set) with the given name filters
// (Qt filter texts, see open_filters.h; the list shows their captions only), preselecting
// filter number selectedFilter (from 0). The dialog starts in the folder of the current video,
// else in the folder files were last chosen from. Returns the chosen paths; none when the user
// cancelled.
QStringList ChooseOpenFiles(QWidget* parent, const QStringList& filters, int selectedFilter, bool multiple);

// The video being played (its folder is where open dialogs start); empty for none.
void SetCurrentVideoFile(const QString& path);
// The folder the next open dialog starts in (empty: Qt's choice, the working folder).
QString OpenDialogFolder();
// Forgets the folder files were last chosen from (tests).
void ForgetLastOpenFolder();

// A tool tip that shows text exactly as it is, even text that looks like markup.
QString PlainToolTip(const QString& text);

// "“" + path + "”": how a path appears inside a message.
QString QuotedPath(const QString& path);

// Test hooks: each replaces the real action while set; an empty function restores it.
using TWarningHook = std::function<void(QWidget* parent, const QString& text)>;
using TBeepHook = std::function<void()>;
using TDialogHook = std::function<int(QDialog& dialog)>;
using TOpenUrlHook = std::function<bool(const QUrl& url)>;
using TOpenFilesHook =
    std::function<QStringList(QWidget* parent, const QStringList& filters, int selectedFilter, bool multiple)>;
void SetWarningHook(TWarningHook hook);
void SetInformationHook(TWarningHook hook);  // for ShowInformation
void SetBeepHook(TBeepHook hook);
void SetDialogHook(TDialogHook hook);
void SetOpenUrlHook(TOpenUrlHook hook);
void SetOpenFilesHook(TOpenFilesHook hook);
// Called with the real open dialog once it runs (tests read and close it).
void SetOpenDialogShownHook(std::function<void(QFileDialog&)> hook);

}  // namespace quenlow
