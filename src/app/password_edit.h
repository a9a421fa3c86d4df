// The password field of every password dialog: letters turn into capitals as they are typed
// (quenlow::PasswordFieldChar, so the dialogs and the command line form the same key text),
// at most 16 characters, shown as "*" (format 2: the text as typed, up to 256 bytes).
#pragma once

#include <QLineEdit>
#include <string>

namespace quenlow {

class TPasswordEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TPasswordEdit(QWidget* parent = nullptr);
  // The key text as the container code takes it.
  std::u16string KeyText() const { return text().toStdU16String(); }

  // Format 2 passwords: any text up to 256 bytes of UTF-8, letter case kept. Switching clears
  // the field.
  void SetFormat2(bool on);
  bool Format2() const { return format2_; }
  // The text as format 2 hashes it (NFC, UTF-8); empty when it breaks the rule.
  std::string Format2Password() const;

 private:
  bool format2_ = false;
  class QValidator* upper_ = nullptr;
  class QValidator* format2Validator_ = nullptr;
};

}  // namespace quenlow
