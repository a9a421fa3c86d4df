// The password field of every password dialog: letters turn into capitals as they are typed
// (quenlow::PasswordFieldChar, so the dialogs and the command line form the same key text),
// at most 16 characters, shown as "*".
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
};

}  // namespace quenlow
