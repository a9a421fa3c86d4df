#include "password_edit.h"

#include <QValidator>

#include "container/names.h"

namespace quenlow {

namespace {
// Converts what arrives (typed or pasted) into the characters the field keeps.
class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    for (auto& c : input) c = QChar(PasswordFieldChar(c.unicode()));
    return Acceptable;
  }
};
}  // namespace

TPasswordEdit::TPasswordEdit(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(static_cast<int>(kMaxKeyTextUnits));
  setEchoMode(QLineEdit::Password);
  // Every character shows as "*" (styles default to a round dot).
  setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  setValidator(new TUpperCaseValidator(this));
}

}  // namespace quenlow
