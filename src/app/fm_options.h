// The options dialog "其它设置": the file associations of the 21 extensions, and the recent list
// (whether it is saved at shutdown, and clearing it at once).
#pragma once

#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace quenlow {

class TFmOptions : public QDialog {
  Q_OBJECT
 public:
  // saveLastPlayFile is the application's SaveLastPlayFile (changed on OK); clearRecentList
  // empties the main window's recent list (written at once when saving is on).
  TFmOptions(QWidget* owner, bool& saveLastPlayFile, std::function<void()> clearRecentList);

  QGroupBox* GroupBox1;
  QList<QCheckBox*> ExtBoxes;  // CheckBox1 … CheckBox21: ".quenl" … ".wmv"
  QCheckBox* CheckBoxAll;
  QGroupBox* GroupBox2;
  QCheckBox* CheckBoxSaveLastPlayFile;
  QCheckBox* CheckBoxResumeEncrypted;  // "也记住加密视频的播放位置"
  QPushButton* BtnDeleteLastPlayFile;
  QPushButton* BtnDefault;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

  void FormCreate();
  void CheckBoxAllClick();
  void BtnDefaultClick();
  void BtnDeleteLastPlayFileClick();
  void BtnOkClick();

 private:
  bool& saveLastPlayFile_;
  std::function<void()> clearRecentList_;
};

}  // namespace quenlow
