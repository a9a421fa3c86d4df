#include <QFileInfo>
#include <QStandardPaths>

#include "app/desktop_file.h"
#include "app/file_types.h"
#include "app/shortcuts.h"
#include "app_env.h"

namespace {

using apptest::AppTest;
using quenlow::TDesktopFile;

class FileTypesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    program = Dir("opt") + "/Quenlow Player/quenlow";  // a space: the Exec line must quote it
    quenlow::SetProgramPathForTesting(program);
  }
  QString DefaultFor(const QString& type) {
    return TDesktopFile::Load(quenlow::MimeAppsListFile()).Value("Default Applications", type).value_or("");
  }
  QString program;
};

TEST_F(FileTypesTest, ContainerAssociationRoundTrip) {
  EXPECT_FALSE(quenlow::GetFileType(".quenl"));
  quenlow::RegisterFileType(".quenl");
  EXPECT_TRUE(quenlow::GetFileType(".quenl"));
  EXPECT_TRUE(quenlow::GetFileType(".QUENL"));

  const TDesktopFile entry = TDesktopFile::Load(Dir("data") + "/applications/quenlow.desktop");
  EXPECT_EQ(entry.Value("Desktop Entry", "Exec"), "\"" + program + "\" %f");
  EXPECT_EQ(entry.Value("Desktop Entry", "MimeType"), "application/x-quenlow;");
  EXPECT_EQ(entry.Value("Desktop Entry", "Type"), "Application");
  const QString xml = QString::fromUtf8(apptest::ReadBytes(Dir("data") + "/mime/packages/quenlow.xml"));
  EXPECT_TRUE(xml.contains("type=\"application/x-quenlow\"")) << xml.toStdString();
  EXPECT_TRUE(xml.contains("pattern=\"*.quenl\"")) << xml.toStdString();
  EXPECT_EQ(DefaultFor("application/x-quenlow"), "quenlow.desktop;");
  if (!QStandardPaths::findExecutable("update-mime-database").isEmpty()) {
    EXPECT_TRUE(QFileInfo::exists(Dir("data") + "/mime/mime.cache"));  // the caches were refreshed
  }

  quenlow::DeleteFileType(".quenl");
  EXPECT_FALSE(quenlow::GetFileType(".quenl"));
  EXPECT_TRUE(QFileInfo::exists(quenlow::AssociationDesktopFile()));  // only the default goes
  quenlow::RegisterFileType(".quenl");
  EXPECT_TRUE(quenlow::GetFileType(".quenl"));
}

TEST_F(FileTypesTest, EachExtensionIsAssociatedOnItsOwnAndOtherHandlersSurvive) {
  apptest::WriteBytes(quenlow::MimeAppsListFile(),
                      "# kept\n[Default Applications]\nvideo/mp4=other.desktop;\ntext/plain=editor.desktop;\n"
                      "\n[Added Associations]\nvideo/mp4=other.desktop;\n");
  quenlow::RegisterFileType(".quenl");
  quenlow::RegisterFileType(".MP4");
  quenlow::RegisterFileType(".avm");  // unknown to shared-mime-info: our own type
  EXPECT_TRUE(quenlow::GetFileType(".mp4"));
  EXPECT_TRUE(quenlow::GetFileType(".avm"));
  EXPECT_FALSE(quenlow::GetFileType(".mkv"));
  EXPECT_EQ(DefaultFor("video/mp4"), "quenlow.desktop;other.desktop;");
  EXPECT_TRUE(QString::fromUtf8(apptest::ReadBytes(quenlow::MimePackageFile())).contains("*.avm"));
  EXPECT_EQ(TDesktopFile::Load(quenlow::AssociationDesktopFile()).Value("Desktop Entry", "MimeType"),
            "application/x-quenlow;video/mp4;video/x-quenlow-avm;");

  quenlow::DeleteFileType(".mp4");
  EXPECT_FALSE(quenlow::GetFileType(".mp4"));
  EXPECT_TRUE(quenlow::GetFileType(".quenl"));
  EXPECT_TRUE(quenlow::GetFileType(".avm"));
  EXPECT_EQ(DefaultFor("video/mp4"), "other.desktop;");
  const QString list = QString::fromUtf8(apptest::ReadBytes(quenlow::MimeAppsListFile()));
  EXPECT_TRUE(list.startsWith("# kept\n")) << list.toStdString();
  EXPECT_TRUE(list.contains("text/plain=editor.desktop;"));
  EXPECT_TRUE(list.contains("[Added Associations]\nvideo/mp4=other.desktop;"));

  quenlow::DeleteFileType(".mkv");  // never ours: nothing changes
  EXPECT_EQ(QString::fromUtf8(apptest::ReadBytes(quenlow::MimeAppsListFile())), list);
}

TEST_F(FileTypesTest, AnEntryForAnotherProgramFileDoesNotCount) {
  quenlow::RegisterFileType(".quenl");
  quenlow::SetProgramPathForTesting(Dir("elsewhere") + "/quenlow");
  EXPECT_FALSE(quenlow::GetFileType(".quenl"));
  quenlow::RegisterFileType(".quenl");
  EXPECT_TRUE(quenlow::GetFileType(".quenl"));
  EXPECT_EQ(TDesktopFile::Load(quenlow::AssociationDesktopFile()).Value("Desktop Entry", "Exec"),
            Dir("elsewhere") + "/quenlow %f");
}

TEST(DesktopFile, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  EXPECT_EQ(TDesktopFile::QuoteExecArg("/usr/bin/quenlow"), "/usr/bin/quenlow");
  EXPECT_EQ(TDesktopFile::QuoteExecArg("/a b/q"), "\"/a b/q\"");
  EXPECT_EQ(TDesktopFile::QuoteExecArg("/a$b/q\"x"), "\"/a\\\\$b/q\\\\\"x\"");
  EXPECT_EQ(TDesktopFile::QuoteExecArg("/100%/q"), "/100%%/q");
}

TEST_F(FileTypesTest, ShortcutsOnTheDesktopAndInTheMenu) {
  const QString desktop = quenlow::CreateDesktopLink();
  EXPECT_EQ(desktop, Dir("home") + "/Desktop/Quenlow.desktop");
  // xdg-user-dirs' choice of desktop folder is followed.
  apptest::WriteBytes(Dir("config") + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
  const QString desktop2 = quenlow::CreateDesktopLink();
  EXPECT_EQ(desktop2, Dir("home") + "/桌面/Quenlow.desktop");

  const QString menu = quenlow::CreateStartMenuLink();
  EXPECT_EQ(menu, Dir("data") + "/applications/Quenlow.desktop");
  for (const QString& link : {desktop, desktop2, menu}) {
    const TDesktopFile f = TDesktopFile::Load(link);
    EXPECT_EQ(f.Value("Desktop Entry", "Exec"), "\"" + program + "\" %f") << link.toStdString();
    EXPECT_EQ(f.Value("Desktop Entry", "Path"), Dir("opt") + "/Quenlow Player");
    EXPECT_TRUE(QFileInfo(link).isExecutable());
  }
  // Replaced, not duplicated, and distinct from the association entry.
  EXPECT_EQ(quenlow::CreateStartMenuLink(), menu);
  quenlow::RegisterFileType(".quenl");
  EXPECT_TRUE(QFileInfo::exists(menu));
  EXPECT_EQ(TDesktopFile::Load(quenlow::AssociationDesktopFile()).Value("Desktop Entry", "NoDisplay"), "true");
}

}  // namespace
