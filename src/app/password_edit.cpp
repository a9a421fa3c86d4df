#include "password_edit.h"

#include <QValidator>

#include "container/format2.h"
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
  upper_ = new TUpperCaseValidator(this);
  setValidator(upper_);
}

void TPasswordEdit::SetFormat2(bool on) {
  if (on == format2_) return;
  format2_ = on;
  clear();
  setValidator(on ? nullptr : upper_);
  setMaxLength(on ? f2::kMaxPasswordBytes : static_cast<int>(kMaxKeyTextUnits));
}

std::string TPasswordEdit::Format2Password() const {
  const std::string nfc = text().normalized(QString::NormalizationForm_C).toStdString();
  return f2::PasswordAllowed(nfc) ? nfc : std::string();
}

}  // namespace quenlow
