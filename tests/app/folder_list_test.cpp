/*
 * Checks the current-folder menu filled by AddCurrentFolderVideoToMenu: which files in a video's
 * folder become checkable items, their order, the mark on the given file and the Previous/Next
 * flags it returns. The fixture fills the work folder with videos in mixed case, a hidden file, a
 * container, non-video files and a directory named like a video. It also records each clicked
 * item's hint path. SelectFolderItem, FolderItemBefore/After and GetEncryptFileOldFileName then
 * work on the filled menu.
 */
#include <QAction>
#include <QDir>
#include <QMenu>

#include "app/folder_list.h"
#include "app/unit_def.h"
#include "app_env.h"

namespace {

using apptest::AppTest;
using quenlow::TFolderNeighbours;

class FolderListTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Only .a0.ts, a.avi, b.MP4, C.mkv and x.quenl get listed; notes.txt, noext and the folder.mp4
    // directory do not.
    for (const char* name : {"b.MP4", "a.avi", "C.mkv", "notes.txt", "x.quenl", "noext", ".a0.ts"}) {
      apptest::WriteBytes(Work(name), "x");
    }
    QDir().mkpath(Work("folder.mp4"));  // a directory with a video's name
    onClick = [this](QAction* item) { clicked << quenlow::ItemHint(item); };
    // Each test starts from the reset menu, which holds one disabled placeholder item.
    quenlow::ResetCurrentFolderMenu(&menu);
  }
  QStringList Captions() const {
    QStringList c;
    for (QAction* a : menu.actions()) c << a->text();
    return c;
  }
  QString Checked() const {
    for (QAction* a : menu.actions()) {
      if (a->isChecked()) return a->text();
    }
    return {};
  }
  QMenu menu;
  QStringList clicked;
  quenlow::TMenuItemClick onClick;
};

TEST_F(FolderListTest, StartsWithTheDisabledPlaceholder) {
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("(无)"));
  EXPECT_FALSE(menu.actions()[0]->isEnabled());
}

TEST_F(FolderListTest, ListsSupportedVideosSortedCaseInsensitivelyAndMarksTheFile) {
  const TFolderNeighbours n = quenlow::AddCurrentFolderVideoToMenu(Work("b.MP4"), &menu, onClick);
  // The order ignores case and puts the dot first, so .a0.ts leads and C.mkv follows b.MP4; each
  // item's hint is the full path.
  EXPECT_EQ(Captions(), (QStringList{".a0.ts", "a.avi", "b.MP4", "C.mkv", "x.quenl"}));
  EXPECT_EQ(quenlow::ItemHint(menu.actions()[1]), Work("a.avi"));
  EXPECT_EQ(Checked(), "b.MP4");
  EXPECT_TRUE(n.Previous);
  EXPECT_TRUE(n.Next);
  for (QAction* a : menu.actions()) EXPECT_TRUE(a->isCheckable());

  // Triggering the fourth item, C.mkv, passes its hint path to the click callback.
  menu.actions()[3]->trigger();
  EXPECT_EQ(clicked, QStringList{Work("C.mkv")});
}

TEST_F(FolderListTest, NeighboursFollowThePosition) {
  struct Case {
    const char* file;
    bool previous, next;
    const char* checked;
  } cases[] = {
      {".a0.ts", false, true, ".a0.ts"},
      {"C.mkv", true, true, "C.mkv"},
      {"x.quenl", true, false, "x.quenl"},
      {"notes.txt", false, true, ""},  // not listed: as if the first, nothing marked
  };
  for (const auto& c : cases) {
    const TFolderNeighbours n = quenlow::AddCurrentFolderVideoToMenu(Work(c.file), &menu, onClick);
    EXPECT_EQ(n.Previous, c.previous) << c.file;
    EXPECT_EQ(n.Next, c.next) << c.file;
    EXPECT_EQ(Checked(), QString(c.checked)) << c.file;
  }
  // A folder with one video: neither neighbour.
  QDir().mkpath(Work("one"));
  apptest::WriteBytes(Work("one/only.wmv"), "x");
  const TFolderNeighbours single = quenlow::AddCurrentFolderVideoToMenu(Work("one/only.wmv"), &menu, onClick);
  EXPECT_FALSE(single.Previous);
  EXPECT_FALSE(single.Next);
  // A folder that cannot be read: an empty list, no neighbours.
  const TFolderNeighbours none = quenlow::AddCurrentFolderVideoToMenu(Work("gone/x.mp4"), &menu, onClick);
  EXPECT_TRUE(menu.actions().isEmpty());
  EXPECT_FALSE(none.Previous);
  EXPECT_FALSE(none.Next);
}

TEST_F(FolderListTest, ChoosingAnItemMovesTheMarkAndPreviousNextFindTheNeighbours) {
  quenlow::AddCurrentFolderVideoToMenu(Work(".a0.ts"), &menu, onClick);
  QAction* second = menu.actions()[1];
  const TFolderNeighbours n = quenlow::SelectFolderItem(&menu, second);
  EXPECT_TRUE(n.Previous);
  EXPECT_TRUE(n.Next);
  EXPECT_EQ(Checked(), "a.avi");
  EXPECT_EQ(quenlow::FolderItemBefore(&menu, Work("a.avi")), menu.actions()[0]);
  EXPECT_EQ(quenlow::FolderItemAfter(&menu, Work("a.avi")), menu.actions()[2]);
  EXPECT_EQ(quenlow::FolderItemBefore(&menu, Work(".a0.ts")), nullptr);
  EXPECT_EQ(quenlow::FolderItemAfter(&menu, Work("x.quenl")), nullptr);
  EXPECT_EQ(quenlow::FolderItemAfter(&menu, Work("notes.txt")), nullptr);
  // Paths differing in letter case name other files here.
  EXPECT_EQ(quenlow::FolderItemAfter(&menu, Work("A.AVI")), nullptr);
  const TFolderNeighbours last = quenlow::SelectFolderItem(&menu, menu.actions().last());
  EXPECT_TRUE(last.Previous);
  EXPECT_FALSE(last.Next);
}

TEST_F(FolderListTest, ContainersShowTheirStoredNamesForTheKnownPassword) {
  QDir().mkpath(Work("enc"));
  // Each container gets its own password, so a call with one password reveals only the stored name
  // of that container.
  apptest::MakeContainer(Work("movie.mp4"), Work("enc/one.quenl"), u"PW1");
  apptest::MakeContainer(Work("Tom & Jerry.avi"), Work("enc/two.quenl"), u"PW2");
  apptest::WriteBytes(Work("enc/plain.mp4"), "x");
  quenlow::AddCurrentFolderVideoToMenu(Work("enc/one.quenl"), &menu, onClick);
  ASSERT_EQ(Captions(), (QStringList{"one.quenl", "plain.mp4", "two.quenl"}));

  quenlow::GetEncryptFileOldFileName(&menu, "PW1");
  EXPECT_EQ(Captions(), (QStringList{"one.quenl <movie.mp4>", "plain.mp4", "two.quenl"}));
  quenlow::GetEncryptFileOldFileName(&menu, "PW2");
  // The & in the stored name is doubled, so the menu shows a literal ampersand rather than a
  // shortcut marker.
  EXPECT_EQ(Captions(), (QStringList{"one.quenl <movie.mp4>", "plain.mp4", "two.quenl <Tom && Jerry.avi>"}));
  EXPECT_EQ(quenlow::ItemHint(menu.actions()[2]), Work("enc/two.quenl"));
  // A refill shows plain names again.
  quenlow::AddCurrentFolderVideoToMenu(Work("enc/one.quenl"), &menu, onClick);
  EXPECT_EQ(Captions(), (QStringList{"one.quenl", "plain.mp4", "two.quenl"}));
}

}  // namespace
