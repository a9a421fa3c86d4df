// Qt's own windows as the program shows them: the open dialog and message boxes speak Chinese
// whatever the locale, the filter list shows each caption once, and the dialog starts in the
// current video's folder, else where files were last chosen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "app/open_filters.h"
#include "app/qt_translation.h"
#include "app/ui_hooks.h"
#include "app_env.h"

namespace {

using apptest::AppTest;

bool HasChinese(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

// Every text a user reads on the dialog's own controls (not file names): visible labels and
// buttons, the tool buttons' tips and the file list's column titles.
QStringList ControlTexts(QWidget* dialog) {
  QStringList texts;
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->isVisibleTo(dialog) && !l->text().isEmpty()) texts << l->text();
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(dialog)) continue;
    if (!b->text().isEmpty()) texts << b->text();
    if (qobject_cast<QToolButton*>(b) && !b->toolTip().isEmpty()) texts << b->toolTip();
  }
  for (QTreeView* v : dialog->findChildren<QTreeView*>()) {
    for (int i = 0; i < v->model()->columnCount(v->rootIndex()); ++i)
      texts << v->model()->headerData(i, Qt::Horizontal).toString();
  }
  return texts;
}

// Texts without Chinese: English left untranslated.
QStringList Untranslated(const QStringList& texts) {
  QStringList bad;
  for (const QString& t : texts)
    if (!HasChinese(t)) bad << t;
  return bad;
}

class StandardDialogs : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (!QFile::exists(quenlow::QtChineseTranslationFile())) GTEST_SKIP() << "Qt's Chinese catalogue is missing";
    quenlow::SetCurrentVideoFile({});
    quenlow::ForgetLastOpenFolder();
  }
  void TearDown() override {
    quenlow::SetOpenDialogShownHook({});
    quenlow::SetCurrentVideoFile({});
    quenlow::ForgetLastOpenFolder();
    AppTest::TearDown();
  }
};

TEST_F(StandardDialogs, OpenDialogIsChineseWithPlainFilterCaptionsAndStartsAtTheVideo) {
  QDir().mkpath(Work("videos"));
  QDir().mkpath(Work("other"));
  apptest::WriteBytes(Work("videos/a.mp4"), "a");
  apptest::WriteBytes(Work("other/b.MKV"), "b");
  const QStringList filters = quenlow::QtFilterTexts(quenlow::PlayOpenFilters());

  QStringList texts, items;
  QString folder;
  int popupWidth = 0, widestText = 0;
  QString choose;  // the file to accept, or none (cancel)
  quenlow::SetOpenDialogShownHook([&](QFileDialog& d) {
    texts = ControlTexts(&d);
    folder = d.directory().absolutePath();
    auto* combo = d.findChild<QComboBox*>("fileTypeCombo");
    items.clear();
    if (combo) {
      for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
        widestText = std::max(widestText, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
      }
      popupWidth = combo->view()->sizeHintForColumn(0);
    }
    if (choose.isEmpty()) {
      d.reject();
    } else {
      d.selectFile(choose);
      static_cast<QDialog&>(d).accept();  // QFileDialog::accept checks the choice
    }
  });

  // While a video plays the dialog opens in its folder.
  quenlow::SetCurrentVideoFile(Work("videos/a.mp4"));
  EXPECT_TRUE(quenlow::ChooseOpenFiles(nullptr, filters, 8, false).isEmpty());
  EXPECT_EQ(folder, QDir(Work("videos")).absolutePath());

  ASSERT_GE(texts.size(), 8) << texts.join(" | ").toStdString();
  EXPECT_TRUE(Untranslated(texts).isEmpty()) << Untranslated(texts).join(" | ").toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("取消")));

  // Captions only, each once; the list is far narrower than a screen.
  ASSERT_EQ(items.size(), 23);
  EXPECT_EQ(items[1], QStringLiteral("加密视频(*.QUENL)"));
  EXPECT_EQ(items[9], QStringLiteral("MKV视频(*.MKV)"));
  EXPECT_EQ(items[22], QStringLiteral("所有文件(*.*)"));
  EXPECT_LT(std::max(popupWidth, widestText), 640);

  // No video: the folder files were chosen from last. The upper-case name matches "*.MKV".
  quenlow::SetCurrentVideoFile({});
  choose = Work("other/b.MKV");
  EXPECT_EQ(quenlow::ChooseOpenFiles(nullptr, filters, 9, false), QStringList({QFileInfo(choose).absoluteFilePath()}));
  choose.clear();
  quenlow::ChooseOpenFiles(nullptr, filters, 0, false);
  EXPECT_EQ(folder, QDir(Work("other")).absolutePath());
}

// The file list's type column for the folder the dialog shows, once the list has at least
// minRows rows. (Sizes and dates follow the desktop's own locale settings.)
QStringList ListTexts(QFileDialog& d, int minRows) {
  auto* view = d.findChild<QTreeView*>("treeView");
  if (!view) return {"no list"};
  QAbstractItemModel* model = view->model();
  QElapsedTimer t;
  t.start();
  while (model->rowCount(view->rootIndex()) < minRows && t.elapsed() < 5000) QTest::qWait(20);
  QTest::qWait(100);  // the types come in after the names
  QStringList texts;
  constexpr int kTypeColumn = 2;
  if (view->isColumnHidden(kTypeColumn)) return {"no type column"};
  for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
    texts << model->index(r, kTypeColumn, view->rootIndex()).data().toString();
  return texts;
}

TEST_F(StandardDialogs, FileListOfAFolderWithSubFoldersAndOfTheComputerIsChinese) {
  QDir().mkpath(Work("videos/片头"));
  QDir().mkpath(Work("videos/extras"));
  apptest::WriteBytes(Work("videos/a.mp4"), "a");
  QStringList folder, computer, controls;
  quenlow::SetOpenDialogShownHook([&](QFileDialog& d) {
    d.setViewMode(QFileDialog::Detail);  // the list with its columns, as its tool button shows it
    folder = ListTexts(d, 3);
    controls = ControlTexts(&d);
    d.setDirectory(QString());  // the computer: its drives
    computer = ListTexts(d, 1);
    d.reject();
  });
  quenlow::SetCurrentVideoFile(Work("videos/a.mp4"));
  quenlow::ChooseOpenFiles(nullptr, quenlow::QtFilterTexts(quenlow::PlayOpenFilters()), 0, false);

  // The two folders and the video; the computer's root drive.
  ASSERT_EQ(folder.size(), 3) << folder.join(" | ").toStdString();
  EXPECT_EQ(folder.count(QStringLiteral("文件夹")), 2) << folder.join(" | ").toStdString();
  ASSERT_GE(computer.size(), 1);
  EXPECT_TRUE(computer.contains(QStringLiteral("驱动器"))) << computer.join(" | ").toStdString();
  // The video's type is the media type's Chinese description ("MPEG-4 视频").
  for (const QString& t : folder + computer + controls) EXPECT_TRUE(HasChinese(t)) << t.toStdString();
}

// Qt 6.11 gave the dialog's labels shortcut letters ("&Look in:", "Files of &type:") that the
// Chinese catalogue of its day has only without them.
TEST_F(StandardDialogs, LabelsGivenShortcutLettersByANewerQtStayChinese) {
  for (const char* source : {"&Look in:", "Files of &type:", "File &name:"}) {
    const QString text = QCoreApplication::translate("QFileDialog", source);
    EXPECT_TRUE(HasChinese(text) && text.contains('&')) << source << " -> " << text.toStdString();
  }
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Not a text of Qt"), QStringLiteral("&Not a text of Qt"));
}

// Runs fn, reading the buttons of the message box it opens, then closes the box.
QStringList ButtonsOfMessageBox(const std::function<void()>& fn, QString* text = nullptr) {
  QStringList buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    if (text) *text = box->text();
    box->done(0);
  });
  fn();
  return buttons;
}

TEST_F(StandardDialogs, MessageBoxesAnswerInChinese) {
  quenlow::SetWarningHook({});  // the real box
  QString text;
  const QStringList warning =
      ButtonsOfMessageBox([] { quenlow::ShowWarning(nullptr, QStringLiteral("视频文件不存在。")); }, &text);
  EXPECT_EQ(text, QStringLiteral("视频文件不存在。"));  // proves the box was read
  EXPECT_EQ(warning, QStringList({QStringLiteral("确定")}));

  QStringList question = ButtonsOfMessageBox([] {
    QMessageBox::question(nullptr, "Quenlow", QStringLiteral("有新版本"), QMessageBox::Yes | QMessageBox::No);
  });
  question.replaceInStrings(QRegularExpression("\\(&.\\)|&"), "");
  question.sort();
  EXPECT_EQ(question, QStringList({QStringLiteral("否"), QStringLiteral("是")}));
}

}  // namespace
