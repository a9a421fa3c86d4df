/*
 * Builds the set-password dialog and the two container-login dialogs on one shared frame: a button
 * row, a fixed size and a beep for an empty field. The caller must call SetVideoFileName before OK
 * is pressed, because it sets FVideoFileName and switches the field to format 2 when the file is
 * one. BtnOkClick reads that name back. For format 2 it unlocks the file once and keeps the
 * password and file key. For any other container it passes the key text to VerifyPassword.
 */
#include "password_dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "container/engines.h"
#include "container/format2.h"
#include "container/text.h"
#include "fonts.h"
#include "password_edit.h"
#include "ui_hooks.h"
#include "unit_def.h"

namespace quenlow {

namespace {
constexpr int kBorder = 8;
constexpr int kFileLabelWidth = 320;

// The dialogs' common frame: fixed size, 8-pixel border, the app font, and the button row.
QHBoxLayout* ButtonRow(QDialog* dialog, QPushButton** ok, QPushButton** cancel) {
  *ok = new QPushButton(QStringLiteral("确定"), dialog);
  *cancel = new QPushButton(QStringLiteral("取消"), dialog);
  (*ok)->setObjectName("BtnOk");
  (*cancel)->setObjectName("BtnCancel");
  (*ok)->setDefault(true);
  (*ok)->setAutoDefault(true);
  (*cancel)->setAutoDefault(false);
  // Only Cancel closes the dialog directly. Each dialog connects OK to its own check, and that
  // check alone calls accept.
  QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(*ok);
  row->addWidget(*cancel);
  return row;
}

// This must run after the dialog has its layout, because layout() is null before that. Both
// constructors therefore call it last.
void FixSize(QDialog* dialog, int width, int height) {
  dialog->setFont(AppFont(8));
  dialog->setFixedSize(width, height);
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  dialog->layout()->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
}

// Moves focus to the empty field so the user can type straight away, then beeps.
void Refuse(QWidget* field) {
  field->setFocus();
  Beep();
}
}  // namespace

TFmSetPasword::TFmSetPasword(QWidget* owner) : QDialog(owner) {
  setObjectName("FmSetPasword");
  setWindowTitle(QStringLiteral("设置密码"));
  auto* layout = new QVBoxLayout(this);
  LEdit1 = new TPasswordEdit(this);
  LEdit2 = new TPasswordEdit(this);
  LEdit1->setObjectName("LEdit1");
  LEdit2->setObjectName("LEdit2");
  auto* l1 = new QLabel(QStringLiteral("输入密码："), this);
  auto* l2 = new QLabel(QStringLiteral("确认密码："), this);
  l1->setBuddy(LEdit1);
  l2->setBuddy(LEdit2);
  layout->addWidget(l1);
  layout->addWidget(LEdit1);
  layout->addWidget(l2);
  layout->addWidget(LEdit2);
  LabelRule = new QLabel(QString::fromUtf8(kPasswordRuleText), this);
  LabelRule->setObjectName("LabelRule");
  LabelRule->setWordWrap(true);
  layout->addWidget(LabelRule);
  layout->addStretch();
  layout->addLayout(ButtonRow(this, &BtnOk, &BtnCancel));
  connect(BtnOk, &QPushButton::clicked, this, &TFmSetPasword::BtnOkClick);
  // Runs last, once the QVBoxLayout exists, because FixSize sets that layout's margins.
  FixSize(this, 257, 176);
}

void TFmSetPasword::BtnOkClick() {
  if (LEdit1->text().isEmpty()) return Refuse(LEdit1);
  if (LEdit2->text().isEmpty()) return Refuse(LEdit2);
  // Format2Password returns empty for a text that breaks the rule. The !empty test stops two
  // rejected entries from matching as equal empty strings. Older-format key texts are compared
  // with SameTextAscii instead.
  if (LEdit1->Format2() ? LEdit1->Format2Password() == LEdit2->Format2Password() && !LEdit1->Format2Password().empty()
                        : SameTextAscii(LEdit1->KeyText(), LEdit2->KeyText())) {
    accept();
    return;
  }
  ShowWarning(this, QStringLiteral("两次密码不一致，请重新输入。"));
  LEdit2->setFocus();
  // Selecting the confirmation lets the user retype it at once, while the first entry is kept.
  LEdit2->selectAll();
}

void TFmSetPasword::SetFormat2(bool on) {
  // Switching the format clears both fields, so anything typed earlier under the other format is
  // lost.
  LEdit1->SetFormat2(on);
  LEdit2->SetFormat2(on);
}

TFmContainerLogin::TFmContainerLogin(QWidget* owner, const QString& title) : QDialog(owner) {
  // The window title is the program caption, and the title argument goes to the bold label
  // instead.
  setWindowTitle(QString::fromUtf8(kAppCaption));
  auto* layout = new QVBoxLayout(this);
  LabelTitle = new QLabel(title, this);
  QFont bold = AppFont(8);
  bold.setBold(true);
  LabelTitle->setFont(bold);
  LabelFile = new QLabel(this);
  LabelFile->setObjectName("LabelFile");
  LabelFile->setFixedWidth(kFileLabelWidth);
  // Plain text, so a file name is never read as markup.
  LabelFile->setTextFormat(Qt::PlainText);
  LEditPswd = new TPasswordEdit(this);
  LEditPswd->setObjectName("LEditPswd");
  auto* prompt = new QLabel(QStringLiteral("请输入密码："), this);
  prompt->setBuddy(LEditPswd);
  layout->addWidget(LabelTitle);
  layout->addWidget(LabelFile);
  layout->addWidget(prompt);
  layout->addWidget(LEditPswd);
  layout->addStretch();
  layout->addLayout(ButtonRow(this, &BtnOk, &BtnCancel));
  connect(BtnOk, &QPushButton::clicked, this, &TFmContainerLogin::BtnOkClick);
  FixSize(this, 336, 164);
  LEditPswd->setFocus();
}

void TFmContainerLogin::SetVideoFileName(const QString& fileName) {
  FVideoFileName = fileName;
  // The label takes the dialog's font before it is measured, so the elided width matches what it
  // draws. The text is cut at 320 pixels, the label's fixed width.
  LabelFile->setFont(font());
  LabelFile->setText(LabelFile->fontMetrics().elidedText(MenuText(fileName), Qt::ElideRight, kFileLabelWidth));
  LabelFile->setToolTip(PlainToolTip(fileName));
  bool two = false;
  // If the file cannot be read, two stays false and the field keeps the older format. The error
  // then surfaces when OK is pressed.
  try {
    two = f2::IsFormat2File(PathToStd(fileName));
  } catch (const std::exception&) {
    // An unreadable file is told about when OK is pressed.
  }
  LEditPswd->SetFormat2(two);
}

bool TFmContainerLogin::Format2() const { return LEditPswd->Format2(); }

void TFmContainerLogin::BtnOkClick() {
  if (LEditPswd->text().isEmpty()) return Refuse(LEditPswd);
  bool opens = false;
  try {
    if (Format2()) {
      const std::string pw = LEditPswd->Format2Password();
      auto reader = f2::Reader::ForFile(PathToStd(FVideoFileName));
      // The wait cursor is set only after ForFile succeeds, so a throw from ForFile leaves no
      // cursor to restore.
      QApplication::setOverrideCursor(Qt::WaitCursor);  // one Argon2id: a fraction of a second
      try {
        // An empty pw means the text broke the format 2 rule, so Unlock is skipped and the
        // password counts as wrong.
        opens = !pw.empty() && reader->Unlock(pw);
      } catch (...) {
        // Restores the cursor before rethrowing, so the outer handler shows the error with a
        // normal cursor.
        QApplication::restoreOverrideCursor();
        throw;
      }
      QApplication::restoreOverrideCursor();
      if (opens) {
        FPassword2 = pw;
        FFileKey2 = reader->FileKey();
        // The header and key are stored only after a successful unlock. A wrong password leaves
        // FPassword2 and FFileKey2 unchanged.
        f2::RememberFileKey(reader->GetHeader(), reader->FileKey());
      }
    } else {
      opens = VerifyPassword(PathToStd(FVideoFileName), LEditPswd->KeyText());
    }
  } catch (const std::exception& e) {
    ShowException(this, e);  // the container became unreadable while the dialog was open
    return;
  }
  if (opens) {
    accept();
    return;
  }
  ShowWarning(this, QStringLiteral("密码不正确，请重新输入。"));
  LEditPswd->setFocus();
  LEditPswd->selectAll();
}

// The two login dialogs differ only in the bold title and the object name.
TFmPlayLogin::TFmPlayLogin(QWidget* owner) : TFmContainerLogin(owner, QStringLiteral("播放文件：")) {
  setObjectName("FmPlayLogin");
}

TFmDecryptLogin::TFmDecryptLogin(QWidget* owner) : TFmContainerLogin(owner, QStringLiteral("视频解密：")) {
  setObjectName("FmDecryptLogin");
}

}  // namespace quenlow
