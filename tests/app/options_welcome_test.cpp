/*
 * Tests the options dialog, the welcome window, the local help page and the about box on the
 * shared AppTest fixture. Each TFmOptions gets the fixture's save flag by reference and a callback
 * that clears the recent list, and the tests drive its boxes and buttons. They then read the
 * associations back through GetFileType to see what OK or Cancel applied. The welcome tests follow
 * the stored Welcome value and the encrypt dialog it opens. The help and about tests read the
 * fixture's recorded warnings and openedUrls instead of showing message boxes or starting a
 * browser.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "app/file_types.h"
#include "app/fm_about.h"
#include "app/fm_encrypt.h"
#include "app/fm_options.h"
#include "app/fm_welcome.h"
#include "app/links.h"
#include "app/registry.h"
#include "app/unit_def.h"
#include "app_env.h"

namespace {

using apptest::AppTest;
using quenlow::TFmOptions;

class OptionsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Every options test runs with the program path inside the fixture's bin directory.
    quenlow::SetProgramPathForTesting(Dir("bin") + "/quenlow");
  }
  // Collects the captions of the ticked boxes in ExtBoxes order, so list comparisons depend on
  // that order; with only .vob clicked the result is {".mpeg", ".mpg", ".vob"}.
  QStringList Checked(const TFmOptions& d) {
    QStringList on;
    for (QCheckBox* b : d.ExtBoxes) {
      if (b->isChecked()) on << b->text();
    }
    return on;
  }
  // Handed to each dialog by reference: OK writes the state of the save-recent box into it, and
  // Cancel leaves it as it was.
  bool save = false;
  // Counts calls of the clear-recent callback that a dialog was given.
  int cleared = 0;
};

TEST_F(OptionsTest, LayoutAndCaptions) {
  TFmOptions d(nullptr, save, {});
  EXPECT_EQ(d.windowTitle(), QStringLiteral("其它设置"));
  EXPECT_EQ(d.size(), QSize(506, 256));
  // Later tests rely on these indexes: 0 is .quenl and 3 is .avi.
  ASSERT_EQ(d.ExtBoxes.size(), 21);
  EXPECT_EQ(d.ExtBoxes.first()->text(), ".quenl");
  EXPECT_EQ(d.ExtBoxes[7]->text(), ".flv");
  EXPECT_EQ(d.ExtBoxes.last()->text(), ".wmv");
  EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("文件关联"));
  EXPECT_EQ(d.GroupBox2->title(), QStringLiteral("最近播放"));
  EXPECT_EQ(d.CheckBoxAll->text(), QStringLiteral("全部"));
  EXPECT_EQ(d.CheckBoxSaveLastPlayFile->text(), QStringLiteral("保存最近播放文件"));
  EXPECT_EQ(d.BtnDeleteLastPlayFile->text(), QStringLiteral("清除最近播放文件"));
  EXPECT_TRUE(d.BtnOk->isDefault());
}

TEST_F(OptionsTest, BoxesShowTheAssociationsAndOkAppliesThem) {
  // Registering one type first shows that the boxes start from the current associations and not
  // from defaults.
  quenlow::RegisterFileType(".quenl");
  {
    TFmOptions d(nullptr, save, {});
    EXPECT_EQ(Checked(d), QStringList{".quenl"});
    EXPECT_FALSE(d.CheckBoxAll->isChecked());
    EXPECT_FALSE(d.CheckBoxSaveLastPlayFile->isChecked());
    // "默认" then OK: every extension, and saving on.
    d.BtnDefault->click();
    EXPECT_TRUE(d.CheckBoxAll->isChecked());
    EXPECT_EQ(Checked(d).size(), 21);
    EXPECT_FALSE(quenlow::GetFileType(".wmv"));  // nothing before OK
    d.BtnOk->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(save);
  }
  // After OK, every extension in ExtNameTypeList is associated.
  for (const QString& ext : quenlow::ExtNameTypeList()) EXPECT_TRUE(quenlow::GetFileType(ext)) << ext.toStdString();
  {
    // A second dialog opens on what the first one applied: all boxes ticked, and saving on.
    TFmOptions d(nullptr, save, {});
    EXPECT_EQ(Checked(d).size(), 21);
    EXPECT_TRUE(d.CheckBoxAll->isChecked());
    EXPECT_TRUE(d.CheckBoxSaveLastPlayFile->isChecked());
    d.ExtBoxes[0]->setChecked(false);  // .quenl
    d.ExtBoxes[3]->setChecked(false);  // .avi
    d.CheckBoxSaveLastPlayFile->setChecked(false);
    d.BtnOk->click();
  }
  EXPECT_FALSE(quenlow::GetFileType(".quenl"));
  EXPECT_FALSE(quenlow::GetFileType(".avi"));
  // An untouched box keeps its association, so OK removes only what was unticked.
  EXPECT_TRUE(quenlow::GetFileType(".asf"));
  EXPECT_FALSE(save);
}

TEST_F(OptionsTest, TheAllBoxDrivesEveryExtensionAndCancelAppliesNothing) {
  TFmOptions d(nullptr, save, [this] { ++cleared; });
  d.CheckBoxAll->click();  // unchecked -> checked by the user
  EXPECT_EQ(Checked(d).size(), 21);
  d.CheckBoxAll->click();
  EXPECT_TRUE(Checked(d).isEmpty());
  // The third click leaves every box ticked, so Cancel has something to throw away.
  d.CheckBoxAll->click();
  d.CheckBoxSaveLastPlayFile->setChecked(true);

  // Clearing the recent list acts at once and is not undone by Cancel.
  d.BtnDeleteLastPlayFile->click();
  EXPECT_EQ(cleared, 1);
  // The button is disabled after one use, which keeps the count at one.
  EXPECT_FALSE(d.BtnDeleteLastPlayFile->isEnabled());
  d.BtnCancel->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_FALSE(quenlow::GetFileType(".mp4"));
  EXPECT_FALSE(save);
  EXPECT_EQ(cleared, 1);
}

TEST_F(OptionsTest, ExtensionsOfOneTypeTickAndUntickTogether) {
  // Returns the box with this caption, or null when none has it; every case below uses captions
  // that exist.
  auto box = [](const TFmOptions& d, const QString& ext) {
    for (QCheckBox* b : d.ExtBoxes)
      if (b->text() == ext) return b;
    return static_cast<QCheckBox*>(nullptr);
  };
  TFmOptions d(nullptr, save, {});
  ASSERT_TRUE(Checked(d).isEmpty());
  const struct {
    const char* clicked;
    QStringList together;
  } cases[] = {{".vob", {".mpeg", ".mpg", ".vob"}}, {".rmvb", {".rm", ".rmvb"}}, {".mp4", {".mp4"}}};
  for (const auto& c : cases) {
    box(d, c.clicked)->click();
    EXPECT_EQ(Checked(d), c.together) << c.clicked;
    if (c.together.size() > 1) {
      EXPECT_FALSE(box(d, c.clicked)->toolTip().isEmpty());
    }
    box(d, c.clicked)->click();
    EXPECT_TRUE(Checked(d).isEmpty()) << c.clicked;
  }
  // What OK applies is what the boxes show: the siblings really share the association.
  box(d, ".mpg")->click();
  d.BtnOk->click();
  for (const char* ext : {".mpeg", ".mpg", ".vob"}) EXPECT_TRUE(quenlow::GetFileType(ext)) << ext;
  EXPECT_FALSE(quenlow::GetFileType(".mp4"));
}

class WelcomeTest : public AppTest {};

TEST_F(WelcomeTest, TheBoxFollowsAndSavesTheWelcomeSetting) {
  {
    quenlow::TFmWelcome w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("欢迎使用Quenlow"));
    EXPECT_EQ(w.size(), QSize(458, 192));
    EXPECT_EQ(w.Label1->text() + w.Label4->text() + w.Label3->text(),
              QStringLiteral("Quenlow除了能播放普通视频之外，还可以播放加密视频。您只需对自己的视频"
                             "加上一个密码，别人没有密码就不能观看您的视频了。Quenlow采用256位AES加"
                             "密算法，对视频数据逐一加密，高强度地保证您的视频数据的安全。"));
    EXPECT_EQ(w.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(w.Label1->font().family(), "WenQuanYi Micro Hei");
    EXPECT_EQ(w.Label1->font().pixelSize(), 12);
    EXPECT_EQ(w.Label2->text(), QStringLiteral("点击“视频加密”按钮，立即创建一个加密视频。"));
    EXPECT_EQ(w.CheckBox1->text(), QStringLiteral("不再显示这个窗口"));
    EXPECT_EQ(w.BtnEncrypt->text(), QStringLiteral("视频加密..."));
    EXPECT_EQ(w.BtnClose->text(), QStringLiteral("继续"));
    EXPECT_FALSE(w.CheckBox1->isChecked());
    EXPECT_FALSE(quenlow::Registry().ValueExists("Welcome"));  // opening alone writes nothing
    // Clicking the box stores the setting at once, before the window closes.
    w.CheckBox1->click();
    EXPECT_TRUE(quenlow::ReadWelcomeTag());
  }
  {
    quenlow::TFmWelcome w;
    // A new window starts from the stored value.
    EXPECT_TRUE(w.CheckBox1->isChecked());
    w.CheckBox1->click();
    EXPECT_FALSE(quenlow::ReadWelcomeTag());
    // Unticking stores false rather than removing the value.
    EXPECT_EQ(quenlow::Registry().ReadBool("Welcome"), false);
  }
}

TEST_F(WelcomeTest, EncryptOpensTheBatchDialogAboveTheWelcomeWindow) {
  quenlow::TFmWelcome w;
  QWidget* owner = nullptr;
  // Catches the next TFmEncrypt, records its parent and rejects it, so the test does not wait for
  // a user.
  apptest::AnswerDialogs<quenlow::TFmEncrypt>([&](quenlow::TFmEncrypt& e) {
    owner = e.parentWidget();
    return int(QDialog::Rejected);
  });
  w.show();
  w.BtnEncrypt->click();
  EXPECT_EQ(owner, &w);
  // The welcome window stays open after the encrypt dialog returns, and only Close hides it.
  EXPECT_TRUE(w.isVisible());
  w.BtnClose->click();
  EXPECT_FALSE(w.isVisible());
}

class HelpAboutTest : public AppTest {};

TEST_F(HelpAboutTest, HelpShowsThePageInItsOwnWindowElseSaysWhereItIs) {
  // A program installed under a prefix: the page in <prefix>/share/doc/quenlow/help.
  quenlow::SetProgramPathForTesting(Dir("prefix") + "/bin/quenlow");
  const QString page = Dir("prefix") + "/share/doc/quenlow/help/index.html";
  ASSERT_EQ(quenlow::HelpPageCandidates().first(), page);
  QDir().mkpath(Dir("prefix") + "/bin");
  // The last candidate may already exist on this machine; in that case a page would be found, so
  // the no-page branch is skipped.
  const bool installedElsewhere = QFileInfo(quenlow::HelpPageCandidates().last()).isFile();

  if (!installedElsewhere) {  // no page anywhere
    // With no page anywhere there is no help window, and the warning names the first candidate.
    EXPECT_EQ(quenlow::MnHelpLocalClick(nullptr), nullptr);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("找不到本地帮助文件“") + page + QStringLiteral("”，请查看在线帮助。")});
    warnings.clear();
  }

  QDir().mkpath(QFileInfo(page).absolutePath());
  apptest::WriteBytes(page, "<html><head><title>页</title></head><body><p>内容</p></body></html>");
  std::unique_ptr<quenlow::TFmHelp> help(quenlow::MnHelpLocalClick(nullptr));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->TextHelp->source(), QUrl::fromLocalFile(page));
  // The window title comes from the page's title element.
  EXPECT_EQ(help->windowTitle(), QStringLiteral("页"));
  EXPECT_EQ(help->TextHelp->toPlainText(), QStringLiteral("内容"));
  EXPECT_TRUE(warnings.isEmpty());
  // A local page is shown in the program's own window, with no URL handed to a browser.
  EXPECT_TRUE(openedUrls.isEmpty());
}

TEST_F(HelpAboutTest, AboutBoxShowsVersionAndOpensTheLinks) {
  quenlow::TFmAbout a(nullptr);
  EXPECT_EQ(a.windowTitle(), QStringLiteral("关于 Quenlow"));
  EXPECT_EQ(a.size(), QSize(298, 186));
  EXPECT_TRUE(a.LabelVersion->text().contains("1.0"));
  EXPECT_EQ(a.LabelName->text(), "Quenlow");
  EXPECT_TRUE(a.LabelName->font().bold());
  a.show();
  QTest::mouseClick(a.LabelHomePage, Qt::LeftButton);
  QTest::mouseClick(a.LabelEmail, Qt::LeftButton);
  QTest::mouseClick(a.LabelQQ, Qt::LeftButton);
  // The three labels open their links in the order they were clicked.
  EXPECT_EQ(openedUrls, (QList<QUrl>{QUrl(quenlow::kHomePageUrl), QUrl(quenlow::kEmailUrl), QUrl(quenlow::kChatUrl)}));
  EXPECT_EQ(a.LabelHomePage->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(a.LabelHomePage->font().underline());
  // Entering the label underlines it and leaving removes the underline, matching the pointing-hand
  // cursor.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(a.LabelHomePage, &enter);
  EXPECT_TRUE(a.LabelHomePage->font().underline());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(a.LabelHomePage, &leave);
  EXPECT_FALSE(a.LabelHomePage->font().underline());
}

}  // namespace
