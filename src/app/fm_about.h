// The about box "关于 Quenlow": name, version and the maker's three addresses.
#pragma once

#include <QDialog>
#include <QLabel>

class QPushButton;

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

// "帮助(&H)": opens "Help.chm" next to the program when it exists, else the user guide
// (README.md next to the program or in the installed documentation); with neither, the message
// "找不到本地帮助文件“<Help.chm path>”，请查看在线帮助。".
void MnHelpLocalClick(QWidget* parent);
// Where the user guide is looked for, in order.
QStringList UserGuideCandidates();

}  // namespace quenlow
