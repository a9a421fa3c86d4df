/*
 * Tests the recent-files list. WriteLastPlayList and ReadLastPlayList keep up to ten paths in a
 * text file, and ReadLastFile fills a QMenu from that file. AddVideoFileToLastPlayMenu and
 * MoveLastPlayItemToTop reorder the menu, and SaveLastFile and ClearLastPlayMenu write it back
 * when their flag allows. The fixture shares one menu, the list file's path and a click handler,
 * so each test can check both the captions and the paths behind them.
 */
#include <QAction>
#include <QMenu>

#include "app/recent_list.h"
#include "app/unit_def.h"
#include "app_env.h"

namespace {

using apptest::AppTest;

class RecentListTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    iniFile = Dir("data") + "/LastPlayVideo.ini";
    // The handler records the ItemHint of each triggered action, which the tests compare with the
    // video paths.
    onClick = [this](QAction* item) { clicked << quenlow::ItemHint(item); };
  }
  // Creates n videos v1.mp4 … vn.mp4 (names with a Chinese part) and returns their paths.
  QStringList MakeVideos(int n) {
    QStringList paths;
    for (int i = 1; i <= n; ++i) {
      // Each file gets one byte so that it exists on disk, because the menu reader leaves out
      // paths whose file is missing.
      paths << Work(QStringLiteral("视频%1.mp4").arg(i));
      apptest::WriteBytes(paths.last(), "x");
    }
    return paths;
  }
  // Captions gives the visible text of every action in menu order, and Hints gives the path each
  // one carries.
  QStringList Captions() const {
    QStringList c;
    for (QAction* a : menu.actions()) c << a->text();
    return c;
  }
  QStringList Hints() const {
    QStringList h;
    for (QAction* a : menu.actions()) h << quenlow::ItemHint(a);
    return h;
  }
  QString iniFile;
  QMenu menu;
  QStringList clicked;
  quenlow::TMenuItemClick onClick;
};

// Twelve paths are written, but the file holds only the first ten. It is UTF-16 little-endian with
// the byte-order mark FF FE, and CR LF ends every line, the last one included.
TEST_F(RecentListTest, FileIsUtf16LeWithBomAndCrLfAndAtMostTenLines) {
  QStringList files;
  for (int i = 0; i < 12; ++i) files << QStringLiteral("/媒体/片%1.mkv").arg(i);
  ASSERT_TRUE(quenlow::WriteLastPlayList(iniFile, files));
  const QByteArray bytes = apptest::ReadBytes(iniFile);
  ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
  QByteArray expected("\xFF\xFE", 2);
  for (int i = 0; i < 10; ++i) {
    const QString line = files[i] + "\r\n";
    // Each UTF-16 unit takes two bytes, so a line of n units adds 2n bytes.
    expected.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
  }
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(quenlow::ReadLastPlayList(iniFile), files.mid(0, 10));

  // Without a byte-order mark the text is UTF-8; extra lines are dropped on reading too.
  QByteArray utf8;
  // The fourteen LF-ended lines are numbered 0 to 13, and reading keeps ten of them, so the tenth
  // line read is 9.avi.
  for (int i = 0; i < 14; ++i) utf8 += QStringLiteral("/媒体/%1.avi\n").arg(i).toUtf8();
  apptest::WriteBytes(iniFile, utf8);
  const QStringList read = quenlow::ReadLastPlayList(iniFile);
  ASSERT_EQ(read.size(), 10);
  EXPECT_EQ(read[9], QStringLiteral("/媒体/9.avi"));
}

// The second video is deleted before writing, and an eleventh path (videos[10]) is then appended
// by hand in the same UTF-16 form, so the reader must stop after ten lines.
TEST_F(RecentListTest, ReadingSkipsMissingFilesKeepingTheirNumbersAndIgnoresLinesAfterTheTenth) {
  QStringList videos = MakeVideos(14);
  QFile::remove(videos[1]);
  quenlow::WriteLastPlayList(iniFile, videos);  // writes the first ten
  apptest::WriteBytes(iniFile, apptest::ReadBytes(iniFile) +
                                   QByteArray(reinterpret_cast<const char*>((videos[10] + "\r\n").utf16()),
                                              (videos[10].size() + 2) * 2));
  quenlow::ReadLastFile(&menu, iniFile, onClick);
  const QStringList captions = Captions();
  // Ten lines minus the missing one leave nine items, and the numbers follow the line's position,
  // so the second item reads "3:" and the last "10:".
  ASSERT_EQ(captions.size(), 9);
  EXPECT_EQ(captions[0], QStringLiteral("1: 视频1.mp4"));
  EXPECT_EQ(captions[1], QStringLiteral("3: 视频3.mp4"));
  EXPECT_EQ(captions[8], QStringLiteral("10: 视频10.mp4"));
  EXPECT_FALSE(Hints().contains(videos[10]));
  // The second action is video 3, so its trigger hands videos[2] to the click handler.
  menu.actions()[1]->trigger();
  EXPECT_EQ(clicked, QStringList{videos[2]});
}

// A missing file, and a file whose only entries are an absent video and an empty line, both give
// one disabled placeholder with an empty hint. Because the menu is reused, the second pass also
// shows that ReadLastFile replaces the old items.
TEST_F(RecentListTest, AnEmptyOrMissingListShowsThePlaceholder) {
  for (bool fileExists : {false, true}) {
    if (fileExists) quenlow::WriteLastPlayList(iniFile, {Work("gone.mp4"), ""});
    quenlow::ReadLastFile(&menu, iniFile, onClick);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("(空)"));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_EQ(quenlow::ItemHint(menu.actions()[0]), QString());
  }
}

// Starting from the placeholder, each add goes on top, and the eleventh pushes the first video
// out. That leaves videos 11 down to 2, all enabled.
TEST_F(RecentListTest, PlayingElevenFilesKeepsTheLastTenNewestFirst) {
  const QStringList videos = MakeVideos(11);
  quenlow::ReadLastFile(&menu, iniFile, onClick);  // "(空)"
  for (const QString& v : videos) quenlow::AddVideoFileToLastPlayMenu(v, &menu, onClick);
  QStringList expectedHints;
  for (int i = 10; i >= 1; --i) expectedHints << videos[i];
  EXPECT_EQ(Hints(), expectedHints);
  EXPECT_EQ(Captions().first(), QStringLiteral("1: 视频11.mp4"));
  EXPECT_EQ(Captions().last(), QStringLiteral("10: 视频2.mp4"));
  for (QAction* a : menu.actions()) EXPECT_TRUE(a->isEnabled());

  // Playing a listed file moves it to the top without a duplicate, and renumbers.
  quenlow::AddVideoFileToLastPlayMenu(videos[4], &menu, onClick);
  ASSERT_EQ(menu.actions().size(), 10);
  EXPECT_EQ(Hints().first(), videos[4]);
  EXPECT_EQ(Hints().count(videos[4]), 1);
  EXPECT_EQ(Captions()[0], QStringLiteral("1: 视频5.mp4"));
  EXPECT_EQ(Captions()[1], QStringLiteral("2: 视频11.mp4"));
  // Choosing an item moves it to the top as well.
  QAction* last = menu.actions().last();
  // The same QAction object moves to the top and is renumbered "1:".
  quenlow::MoveLastPlayItemToTop(&menu, last);
  EXPECT_EQ(menu.actions().first(), last);
  EXPECT_EQ(last->text(), QStringLiteral("1: 视频2.mp4"));
}

TEST_F(RecentListTest, FileNamesAreShownAsText) {
  const QString odd = Work("Tom & Jerry\t1.mp4");
  apptest::WriteBytes(odd, "x");
  quenlow::AddVideoFileToLastPlayMenu(odd, &menu, onClick);
  // The ampersand is doubled so the menu shows it instead of a shortcut mark, and the tab becomes
  // a space, while the hint keeps the exact path.
  EXPECT_EQ(Captions(), QStringList{"1: Tom && Jerry 1.mp4"});
  EXPECT_EQ(Hints(), QStringList{odd});
}

// SaveLastFile and ClearLastPlayMenu touch the file only when their last argument is true, and the
// menu changes either way.
TEST_F(RecentListTest, SavingFollowsTheOptionAndClearingWritesAnEmptyList) {
  const QStringList videos = MakeVideos(3);
  for (const QString& v : videos) quenlow::AddVideoFileToLastPlayMenu(v, &menu, onClick);
  quenlow::SaveLastFile(&menu, iniFile, true);
  // The menu is newest first, so the saved order is the reverse of the order of adding.
  const QStringList saved{videos[2], videos[1], videos[0]};
  EXPECT_EQ(quenlow::ReadLastPlayList(iniFile), saved);

  // With the option off the file keeps what was saved last.
  quenlow::AddVideoFileToLastPlayMenu(videos[0], &menu, onClick);
  quenlow::SaveLastFile(&menu, iniFile, false);
  EXPECT_EQ(quenlow::ReadLastPlayList(iniFile), saved);
  quenlow::ClearLastPlayMenu(&menu, iniFile, false);
  EXPECT_EQ(quenlow::ReadLastPlayList(iniFile), saved);
  EXPECT_EQ(Captions(), QStringList{QStringLiteral("(空)")});

  // With it on, clearing writes the empty list at once.
  quenlow::AddVideoFileToLastPlayMenu(videos[0], &menu, onClick);
  EXPECT_EQ(Captions(), QStringList{QStringLiteral("1: 视频1.mp4")});  // the placeholder went
  quenlow::ClearLastPlayMenu(&menu, iniFile, true);
  // Clearing with the flag on leaves only the byte-order mark, with no lines.
  EXPECT_EQ(apptest::ReadBytes(iniFile), QByteArray("\xFF\xFE", 2));
  EXPECT_EQ(Captions(), QStringList{QStringLiteral("(空)")});
  // The placeholder itself is saved as an empty line.
  quenlow::SaveLastFile(&menu, iniFile, true);
  // Only the placeholder is in the menu, so one empty line is written: the mark, then CR LF in
  // UTF-16 little-endian.
  EXPECT_EQ(apptest::ReadBytes(iniFile), QByteArray("\xFF\xFE\r\0\n\0", 6));
}

}  // namespace
