// The welcome window "欢迎使用Quenlow": introduces encryption, offers to start encrypting at once,
// and is shown at start until "不再显示这个窗口" is ticked (the "Welcome" setting).
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quenlow {

class TFmWelcome : public QDialog {
  Q_OBJECT
 public:
  // parent: the window it is centred on and kept above (the main window), or none.
  explicit TFmWelcome(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label4;
  QLabel* Label3;
  QLabel* Label2;
  QCheckBox* CheckBox1;
  QPushButton* BtnEncrypt;
  QPushButton* BtnClose;

  void FormCreate();
  // Saves the box's state as the "Welcome" setting, at every change.
  void CheckBox1Click();
  // The batch encryption dialog, modal above this window; this window stays open.
  void BtnEncryptClick();
};

}  // namespace quenlow
