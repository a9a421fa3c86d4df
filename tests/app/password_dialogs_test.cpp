/*
 * Tests TPasswordEdit and the password dialogs built on it, counting beeps and warnings through
 * the AppTest fixture. In format 1 the edit upper-cases all input and keeps at most 16 characters.
 * In format 2 it keeps the text as entered, up to 256 bytes of UTF-8 in NFC form. TFmSetPasword
 * compares its two fields, while the play and decrypt logins check the typed password against a
 * container made for the test.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/password_dialogs.h"
#include "app/password_edit.h"
#include "app_env.h"

namespace {

using apptest::AppTest;
using quenlow::TPasswordEdit;

class PasswordDialogsTest : public AppTest {};

TEST_F(PasswordDialogsTest, FieldsTypeCapitalsStopAtSixteenAndEchoStars) {
  TPasswordEdit edit;
  EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
  QTest::keyClicks(&edit, "secret-word1");
  EXPECT_EQ(edit.text(), "SECRET-WORD1");
  EXPECT_EQ(edit.KeyText(), u"SECRET-WORD1");
  QTest::keyClicks(&edit, "abcdefg");  // 12 + 7: the seventeenth and later are refused
  EXPECT_EQ(edit.text(), "SECRET-WORD1ABCD");
  EXPECT_EQ(edit.text().size(), 16);
  // The display shows one star for each stored character.
  EXPECT_EQ(edit.displayText(), QString(16, '*'));

  // Pasted text is converted the same way, non-ASCII letters included.
  TPasswordEdit pasted;
  pasted.insert(QStringLiteral("größe"));
  // The expected text keeps ß as typed while the other letters become capitals.
  EXPECT_EQ(pasted.text(), QStringLiteral("GRÖßE"));
}

// Format 2 fields keep the text as typed (case, spaces, any script) up to 256 bytes of UTF-8.
TEST_F(PasswordDialogsTest, Format2FieldsKeepCaseAndStopAt256Bytes) {
  TPasswordEdit edit;
  edit.SetFormat2(true);
  QTest::keyClicks(&edit, "Mixed Case and more than sixteen");
  EXPECT_EQ(edit.text(), "Mixed Case and more than sixteen");
  EXPECT_EQ(edit.Format2Password(), "Mixed Case and more than sixteen");
  edit.clear();
  // Each of the 85 characters takes three bytes of UTF-8.
  edit.insert(QString(85, QChar(0x5BC6)));  // 255 bytes
  edit.insert(QStringLiteral("x"));          // 256
  edit.insert(QStringLiteral("y"));          // 257: refused
  EXPECT_EQ(edit.Format2Password().size(), 256u);
  edit.clear();
  edit.insert(QStringLiteral("Pa\u0308ss"));  // decomposed: hashed in its NFC form
  // The a with a separate combining mark becomes the single two-byte letter, so the result is five
  // bytes long.
  EXPECT_EQ(edit.Format2Password(), "P\xC3\xA4ss");
  edit.SetFormat2(false);
  QTest::keyClicks(&edit, "abc");
  // The earlier format 2 text is gone after switching back, since only the new letters remain.
  EXPECT_EQ(edit.text(), "ABC") << "format 1 rules come back";
}

TEST_F(PasswordDialogsTest, SetPasswordRefusesEmptyFieldsWithABeepAndMismatchesWithAMessage) {
  // One case per pair of entries: whether OK accepts, how many beeps, which field ends with focus
  // (empty means not checked), and whether the mismatch warning appears.
  struct Case {
    const char* first;
    const char* second;
    bool accepted;
    int beeps;
    const char* focus;
    bool mismatch;
  } cases[] = {
      {"", "", false, 1, "LEdit1", false},
      {"", "abc", false, 1, "LEdit1", false},
      {"abc", "", false, 1, "LEdit2", false},
      {"abc", "abd", false, 0, "LEdit2", true},
      {"abc", "ABC", true, 0, "", false},
  };
  for (const auto& c : cases) {
    warnings.clear();
    beeps = 0;
    // A fresh dialog for each case, after the warning list and beep count have been reset.
    quenlow::TFmSetPasword dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置密码"));
    EXPECT_EQ(dialog.size(), QSize(257, 176));
    EXPECT_EQ(dialog.LabelRule->text(), QString::fromUtf8(quenlow::kPasswordRuleText));
    QTest::keyClicks(dialog.LEdit1, c.first);
    QTest::keyClicks(dialog.LEdit2, c.second);
    dialog.BtnOk->click();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.first << "/" << c.second;
    EXPECT_EQ(beeps, c.beeps) << c.first << "/" << c.second;
    if (c.mismatch) {
      EXPECT_EQ(warnings, QStringList{QStringLiteral("两次密码不一致，请重新输入。")});
      // The second field is selected for retyping, holding its upper-cased text.
      EXPECT_EQ(dialog.LEdit2->selectedText(), "ABD");
    } else {
      EXPECT_TRUE(warnings.isEmpty());
    }
    if (*c.focus) {
      EXPECT_EQ(dialog.focusWidget()->objectName(), c.focus) << c.first << "/" << c.second;
    }
  }
}

TEST_F(PasswordDialogsTest, ContainerLoginsCheckThePasswordThemselves) {
  // The container's key is in capitals, which is what format 1 fields produce from any case.
  apptest::MakeContainer(Work("movie.mp4"), Work("movie[mp4].quenl"), u"OPEN SESAME");
  // Both login kinds are driven through their shared TFmContainerLogin base.
  for (bool decrypt : {false, true}) {
    std::unique_ptr<quenlow::TFmContainerLogin> dialog;
    if (decrypt) {
      dialog = std::make_unique<quenlow::TFmDecryptLogin>(nullptr);
    } else {
      dialog = std::make_unique<quenlow::TFmPlayLogin>(nullptr);
    }
    EXPECT_EQ(dialog->windowTitle(), "Quenlow");
    EXPECT_EQ(dialog->size(), QSize(336, 164));
    EXPECT_EQ(dialog->LabelTitle->text(), decrypt ? QStringLiteral("视频解密：") : QStringLiteral("播放文件："));
    dialog->SetVideoFileName(Work("movie[mp4].quenl"));
    EXPECT_EQ(dialog->FVideoFileName, Work("movie[mp4].quenl"));
    EXPECT_EQ(dialog->LabelFile->toolTip(), Work("movie[mp4].quenl"));
    EXPECT_EQ(dialog->LabelFile->width(), 320);

    warnings.clear();
    beeps = 0;
    dialog->BtnOk->click();  // empty: a beep only
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(dialog->focusWidget(), dialog->LEditPswd);

    QTest::keyClicks(dialog->LEditPswd, "open sesame!");
    dialog->BtnOk->click();
    EXPECT_EQ(warnings, QStringList{QStringLiteral("密码不正确，请重新输入。")});
    // The wrong password is selected for retyping and shown as stored, in capitals.
    EXPECT_EQ(dialog->LEditPswd->selectedText(), "OPEN SESAME!");
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    // Typed in small letters, the password still opens the container.
    dialog->LEditPswd->clear();
    QTest::keyClicks(dialog->LEditPswd, "open sesame");
    dialog->BtnOk->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Still only the earlier warning, so the correct password adds no message.
    EXPECT_EQ(warnings.size(), 1);

    // Cancel closes without any check.
    dialog->setResult(0);
    dialog->BtnCancel->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
  }
}

TEST_F(PasswordDialogsTest, LongPathsAreCutWithAnEllipsis) {
  quenlow::TFmPlayLogin dialog(nullptr);
  const QString path = Work(QString(200, 'v') + ".quenl");
  dialog.SetVideoFileName(path);
  // A 200-character name is shortened to end in an ellipsis character, while the tooltip keeps the
  // full path.
  EXPECT_TRUE(dialog.LabelFile->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(dialog.LabelFile->toolTip(), path);
}

}  // namespace
