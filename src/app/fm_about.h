// The about box "关于 Quenlow": name, version and the maker's three addresses.
#pragma once

#include <QDialog>
#include <QLabel>

class QPushButton;
class QTextBrowser;

namespace quenlow {

// A blue link text with a hand cursor, underlined while the mouse is over it.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  TLinkLabel(const QString& text, QWidget* parent);

 signals:
  void clicked();

 protected:
  void enterEvent(QEnterEvent* e) override;  // LabelVersionMouseEnter
  void leaveEvent(QEvent* e) override;       // LabelVersionMouseLeave
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TFmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFmAbout(QWidget* owner);

  QLabel* LabelName;
  QLabel* LabelVersion;
  TLinkLabel* LabelHomePage;
  TLinkLabel* LabelEmail;
  TLinkLabel* LabelQQ;
  QPushButton* BtnOk;

  void FormCreate();
  void LabelHomePageClick();
  void LabelEmailClick();
  void LabelQQClick();
};

// The help window: the help page as it is, in a text browser of the program's own. Links inside
// the page move within it; addresses elsewhere (the maker's site, mail) go to the desktop.
class TFmHelp : public QWidget {
  Q_OBJECT
 public:
  TFmHelp(QWidget* owner, const QString& page);
  QTextBrowser* TextHelp;

 private:
  void LinkClick(const QUrl& url);
};

// "帮助(&H)": shows the help page (help/index.html among the program's documents) in the help
// window (one per owner, brought to the front when open already) and returns it. Without the
// page it says "找不到本地帮助文件“<path>”，请查看在线帮助。" and returns nothing.
TFmHelp* MnHelpLocalClick(QWidget* parent);
// Where the help page is looked for, in order: beside the program's folder
// (<prefix>/bin/../share/doc/quenlow/help, also in the build tree), then the installed one.
QStringList HelpPageCandidates();

}  // namespace quenlow
