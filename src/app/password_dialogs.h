// The three password dialogs: TFmSetPasword asks twice for the password of a batch to encrypt;
// TFmPlayLogin and TFmDecryptLogin ask for the password of a container before it is played or
// queued for decryption. Each is fixed in size, centred on its owner, and closes with OK only
// once its check has passed; Cancel and the close box give a result other than OK.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace quenlow {

class TPasswordEdit;

// What a password may be, as the dialog that sets one states it.
inline constexpr const char* kPasswordRuleText = "密码最多 16 个字母或数字，字母不区分大小写。";

class TFmSetPasword : public QDialog {
  Q_OBJECT
 public:
  explicit TFmSetPasword(QWidget* owner);

  // "输入密码：" and "确认密码：", and below them the rules of a password.
  TPasswordEdit* LEdit1;
  TPasswordEdit* LEdit2;
  QLabel* LabelRule;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

  // Empty field: focus it and beep. Different texts: "两次密码不一致，请重新输入。". Else OK.
  // Format 2: both fields take format 2 passwords (up to 256 bytes, case kept) and must match
  // exactly.
  void BtnOkClick();
  void SetFormat2(bool on);
};

// The common form of the two container-password dialogs.
class TFmContainerLogin : public QDialog {
  Q_OBJECT
 public:
  // The container whose password is asked for; the caller sets it with SetVideoFileName.
  QString FVideoFileName;
  // Sets FVideoFileName and shows the path in LabelFile (cut with an ellipsis, the whole path
  // as its hint).
  void SetVideoFileName(const QString& fileName);

  QLabel* LabelTitle;  // "播放文件：" / "视频解密："
  QLabel* LabelFile;
  TPasswordEdit* LEditPswd;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

  // Empty field: focus and beep. A password that opens FVideoFileName closes with OK; any
  // other gives "密码不正确，请重新输入。" and the text selected for another try.
  void BtnOkClick();

  // A format 2 container (SetVideoFileName tells): the field takes format 2 passwords, and OK
  // leaves the password and the file key it opened here (one hash).
  bool Format2() const;
  std::string FPassword2;
  std::optional<std::array<uint8_t, 32>> FFileKey2;

 protected:
  TFmContainerLogin(QWidget* owner, const QString& title);
};

class TFmPlayLogin : public TFmContainerLogin {
  Q_OBJECT
 public:
  explicit TFmPlayLogin(QWidget* owner);
};

class TFmDecryptLogin : public TFmContainerLogin {
  Q_OBJECT
 public:
  explicit TFmDecryptLogin(QWidget* owner);
};

}  // namespace quenlow
