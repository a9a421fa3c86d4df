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
// Format 2: any text whose NFC form fits in 256 bytes of UTF-8; a longer one is refused as
// it is typed or pasted.
class TFormat2Validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return input.normalized(QString::NormalizationForm_C).toUtf8().size() <= f2::kMaxPasswordBytes ? Acceptable
                                                                                                     : Invalid;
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
  if (!format2Validator_) format2Validator_ = new TFormat2Validator(this);
  setValidator(on ? format2Validator_ : upper_);
  setMaxLength(on ? f2::kMaxPasswordBytes : static_cast<int>(kMaxKeyTextUnits));
}

std::string TPasswordEdit::Format2Password() const {
  const std::string nfc = text().normalized(QString::NormalizationForm_C).toStdString();
  return f2::PasswordAllowed(nfc) ? nfc : std::string();
}

}  // namespace quenlow
