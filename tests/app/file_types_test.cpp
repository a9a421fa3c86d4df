/*
 * Checks the desktop integration that links file extensions to the program: RegisterFileType,
 * GetFileType and DeleteFileType work on the user's MIME apps list, one shared association entry
 * and a MIME package, and the shortcut functions write desktop and menu entries. The fixture
 * points the program path at a folder with a space. It also sets XDG_DATA_DIRS to an empty sys
 * folder and restores it afterwards, so each check sees only the entries the test writes.
 * DefaultFor reads one type's value from the Default Applications group of the apps list, giving
 * "" when there is none.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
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
    // The Exec and Path values checked below come from this path; for example, Path becomes the
    // Quenlow Player folder under opt.
    quenlow::SetProgramPathForTesting(program);
    // The menu's other folders: none with an installed entry unless a test puts one there.
    savedDataDirs = qgetenv("XDG_DATA_DIRS");
    // Whether the variable was set is kept apart from its value, because unset and empty differ;
    // TearDown restores exactly the state found here.
    hadDataDirs = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", Dir("sys").toUtf8());
  }
  void TearDown() override {
    if (hadDataDirs) qputenv("XDG_DATA_DIRS", savedDataDirs);
    else qunsetenv("XDG_DATA_DIRS");
    AppTest::TearDown();
  }
  QByteArray savedDataDirs;
  bool hadDataDirs = false;
  QString DefaultFor(const QString& type) {
    return TDesktopFile::Load(quenlow::MimeAppsListFile()).Value("Default Applications", type).value_or("");
  }
  QString program;
};

// Registering .quenl writes the entry, a MIME package mapping *.quenl to application/x-quenlow,
// and a default in the apps list; the lookup ignores letter case.
TEST_F(FileTypesTest, ContainerAssociationRoundTrip) {
  EXPECT_FALSE(quenlow::GetFileType(".quenl"));
  quenlow::RegisterFileType(".quenl");
  EXPECT_TRUE(quenlow::GetFileType(".quenl"));
  EXPECT_TRUE(quenlow::GetFileType(".QUENL"));

  const TDesktopFile entry = TDesktopFile::Load(Dir("data") + "/applications/quenlow.desktop");
  // The program path contains a space, so it is wrapped in double quotes before the %f field code.
  EXPECT_EQ(entry.Value("Desktop Entry", "Exec"), "\"" + program + "\" %f");
  EXPECT_EQ(entry.Value("Desktop Entry", "MimeType"), "application/x-quenlow;");
  EXPECT_EQ(entry.Value("Desktop Entry", "Type"), "Application");
  const QString xml = QString::fromUtf8(apptest::ReadBytes(Dir("data") + "/mime/packages/quenlow.xml"));
  EXPECT_TRUE(xml.contains("type=\"application/x-quenlow\"")) << xml.toStdString();
  EXPECT_TRUE(xml.contains("pattern=\"*.quenl\"")) << xml.toStdString();
  EXPECT_EQ(DefaultFor("application/x-quenlow"), "quenlow.desktop;");
  // The cache is checked only where update-mime-database is installed, since the refresh needs
  // that tool.
  if (!QStandardPaths::findExecutable("update-mime-database").isEmpty()) {
    EXPECT_TRUE(QFileInfo::exists(Dir("data") + "/mime/mime.cache"));  // the caches were refreshed
  }

  quenlow::DeleteFileType(".quenl");
  EXPECT_FALSE(quenlow::GetFileType(".quenl"));
  // After deletion the entry file still exists, and registering again works on top of it.
  EXPECT_TRUE(QFileInfo::exists(quenlow::AssociationDesktopFile()));  // only the default goes
  quenlow::RegisterFileType(".quenl");
  EXPECT_TRUE(quenlow::GetFileType(".quenl"));
}

TEST_F(FileTypesTest, EachExtensionIsAssociatedOnItsOwnAndOtherHandlersSurvive) {
  // The seeded list has a comment line, another video/mp4 handler and an Added Associations group,
  // so the test can see that registration puts quenlow.desktop before the existing default and
  // that deletion leaves the rest in place.
  apptest::WriteBytes(quenlow::MimeAppsListFile(),
                      "# kept\n[Default Applications]\nvideo/mp4=other.desktop;\ntext/plain=editor.desktop;\n"
                      "\n[Added Associations]\nvideo/mp4=other.desktop;\n");
  quenlow::RegisterFileType(".quenl");
  // The upper-case .MP4 is registered under the same type that the lower-case lookup below finds.
  quenlow::RegisterFileType(".MP4");
  quenlow::RegisterFileType(".avm");  // unknown to shared-mime-info: our own type
  EXPECT_TRUE(quenlow::GetFileType(".mp4"));
  EXPECT_TRUE(quenlow::GetFileType(".avm"));
  EXPECT_FALSE(quenlow::GetFileType(".mkv"));
  EXPECT_EQ(DefaultFor("video/mp4"), "quenlow.desktop;other.desktop;");
  EXPECT_TRUE(QString::fromUtf8(apptest::ReadBytes(quenlow::MimePackageFile())).contains("*.avm"));
  // Every registered extension's type appears once in the one shared entry, including the
  // program's own type for .avm.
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

// GetFileType counts the entry only when its Exec names the current program path; registering
// again rewrites Exec, unquoted here because the new path has no space.
TEST_F(FileTypesTest, AnEntryForAnotherProgramFileDoesNotCount) {
  quenlow::RegisterFileType(".quenl");
  quenlow::SetProgramPathForTesting(Dir("elsewhere") + "/quenlow");
  EXPECT_FALSE(quenlow::GetFileType(".quenl"));
  quenlow::RegisterFileType(".quenl");
  EXPECT_TRUE(quenlow::GetFileType(".quenl"));
  EXPECT_EQ(TDesktopFile::Load(quenlow::AssociationDesktopFile()).Value("Desktop Entry", "Exec"),
            Dir("elsewhere") + "/quenlow %f");
}

// Quoting is added only when needed: a space brings double quotes, inside which $ and a quote get
// a backslash that itself appears doubled; a % is doubled to %% even without quotes.
TEST(DesktopFile, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  EXPECT_EQ(TDesktopFile::QuoteExecArg("/usr/bin/quenlow"), "/usr/bin/quenlow");
  EXPECT_EQ(TDesktopFile::QuoteExecArg("/a b/q"), "\"/a b/q\"");
  EXPECT_EQ(TDesktopFile::QuoteExecArg("/a$b/q\"x"), "\"/a\\\\$b/q\\\\\"x\"");
  EXPECT_EQ(TDesktopFile::QuoteExecArg("/100%/q"), "/100%%/q");
}

// desktop-file-validate's verdict on a file ("" when it passes or the tool is missing).
QString ValidatorComplaint(const QString& file) {
  const QString tool = QStandardPaths::findExecutable("desktop-file-validate");
  if (tool.isEmpty()) return {};
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(tool, {file});
  // A timeout is reported as a complaint, so a hung validator fails the test instead of passing
  // it.
  if (!p.waitForFinished(30000)) return "desktop-file-validate did not finish";
  const QString out = QString::fromUtf8(p.readAll());
  // A non-zero exit and any "error:" in the merged output both count as a complaint.
  return p.exitCode() == 0 && !out.contains("error:") ? QString() : out;
}

QStringList MenuEntries(const QString& folder) {
  // Only regular files matching *.desktop are listed, not folders.
  return QDir(folder).entryList({"*.desktop"}, QDir::Files);
}

TEST_F(FileTypesTest, ShortcutsOnTheDesktopAndInTheMenu) {
  const QString desktop = quenlow::CreateDesktopLink();
  // The link defaults to the Desktop folder under home; once user-dirs.dirs sets XDG_DESKTOP_DIR,
  // that folder is used instead.
  EXPECT_EQ(desktop, Dir("home") + "/Desktop/Quenlow.desktop");
  // xdg-user-dirs' choice of desktop folder is followed.
  apptest::WriteBytes(Dir("config") + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
  const QString desktop2 = quenlow::CreateDesktopLink();
  EXPECT_EQ(desktop2, Dir("home") + "/桌面/Quenlow.desktop");

  const QString menu = quenlow::CreateStartMenuLink();
  // The menu link is the same quenlow.desktop file as the association entry.
  EXPECT_EQ(menu, Dir("data") + "/applications/quenlow.desktop");
  for (const QString& link : {desktop, desktop2, menu}) {
    const TDesktopFile f = TDesktopFile::Load(link);
    EXPECT_EQ(f.Value("Desktop Entry", "Exec"), "\"" + program + "\" %f") << link.toStdString();
    EXPECT_EQ(f.Value("Desktop Entry", "Path"), Dir("opt") + "/Quenlow Player");
    // No NoDisplay key at all: shortcuts are always shown.
    EXPECT_EQ(f.Value("Desktop Entry", "NoDisplay"), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isExecutable());
  }
  EXPECT_EQ(quenlow::CreateStartMenuLink(), menu);  // replaced, not duplicated
}

// The shortcut and the association are one entry, whichever comes first; a shortcut of the
// former name goes. Only the association, without a shortcut, stays out of the menu.
TEST_F(FileTypesTest, OneMenuEntryForTheProgramWhateverTheOrder) {
  const QString apps = Dir("data") + "/applications";
  // Each order starts from a fresh applications folder holding a former Quenlow.desktop and an
  // unrelated entry, and must end in the same state.
  for (bool shortcutFirst : {false, true}) {
    QDir(apps).removeRecursively();
    QDir().mkpath(apps);
    apptest::WriteBytes(apps + "/Quenlow.desktop",
                        "[Desktop Entry]\nType=Application\nName=Quenlow\nExec=/old/quenlow %f\nIcon=quenlow\n");
    apptest::WriteBytes(apps + "/other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
    if (shortcutFirst) {
      quenlow::CreateStartMenuLink();
      quenlow::RegisterFileType(".quenl");
    } else {
      quenlow::RegisterFileType(".quenl");
      EXPECT_EQ(TDesktopFile::Load(quenlow::AssociationDesktopFile()).Value("Desktop Entry", "NoDisplay"), "true");
      quenlow::CreateStartMenuLink();
    }
    quenlow::RegisterFileType(".mp4");  // at every start: the entry stays shown
    const QStringList entries = MenuEntries(apps);
    // The capitalised former shortcut is gone, and other.desktop is left alone.
    EXPECT_EQ(entries, QStringList({"other.desktop", "quenlow.desktop"})) << entries.join(' ').toStdString();
    const TDesktopFile entry = TDesktopFile::Load(quenlow::AssociationDesktopFile());
    EXPECT_EQ(entry.Value("Desktop Entry", "NoDisplay"), std::nullopt) << shortcutFirst;
    EXPECT_EQ(entry.Value("Desktop Entry", "MimeType"), "application/x-quenlow;video/mp4;") << shortcutFirst;
    EXPECT_EQ(entry.Value("Desktop Entry", "Categories"), "AudioVideo;Video;Player;");
    EXPECT_TRUE(quenlow::GetFileType(".quenl"));
  }
}

// An installed quenlow.desktop is shadowed by the user's entry of the same name: hiding the
// user's one would take the program out of the menu.
TEST_F(FileTypesTest, AnInstalledEntryIsShadowedByAShownOne) {
  // The installed copy sits in the folder XDG_DATA_DIRS now names, so it is found as the system
  // entry.
  QDir().mkpath(Dir("sys") + "/applications");
  apptest::WriteBytes(Dir("sys") + "/applications/quenlow.desktop",
                      "[Desktop Entry]\nType=Application\nName=Quenlow\nExec=quenlow %f\nIcon=quenlow\n");
  quenlow::RegisterFileType(".quenl");
  const TDesktopFile entry = TDesktopFile::Load(quenlow::AssociationDesktopFile());
  EXPECT_EQ(entry.Value("Desktop Entry", "NoDisplay"), std::nullopt);
  EXPECT_EQ(entry.Value("Desktop Entry", "Categories"), "AudioVideo;Video;Player;");
  // One the installer hid does not count.
  QDir(Dir("data") + "/applications").removeRecursively();
  apptest::WriteBytes(Dir("sys") + "/applications/quenlow.desktop",
                      "[Desktop Entry]\nType=Application\nName=Quenlow\nExec=quenlow\nNoDisplay=true\n");
  quenlow::RegisterFileType(".quenl");
  EXPECT_EQ(TDesktopFile::Load(quenlow::AssociationDesktopFile()).Value("Desktop Entry", "NoDisplay"), "true");
}

// Every entry the program writes passes desktop-file-validate, and its icon resolves: a copy
// in the data folder from a build tree, the theme name from an installed tree.
TEST_F(FileTypesTest, WrittenEntriesAreValidAndTheirIconResolves) {
  quenlow::RegisterFileType(".quenl");
  quenlow::RegisterFileType(".avm");
  const QString association = quenlow::AssociationDesktopFile();
  const QString hidden = Work("hidden.desktop");  // the association before any shortcut
  ASSERT_TRUE(QFile::copy(association, hidden));
  const QStringList files = {hidden, quenlow::CreateStartMenuLink(), quenlow::CreateDesktopLink()};
  for (const QString& file : files) {
    EXPECT_EQ(ValidatorComplaint(file), QString()) << file.toStdString();
    const QString icon = TDesktopFile::Load(file).Value("Desktop Entry", "Icon").value_or("");
    // From a build tree the icon is an absolute path to an SVG copy in the data folder.
    EXPECT_EQ(icon, Dir("data") + "/Quenlow/quenlow.svg") << file.toStdString();
    EXPECT_TRUE(apptest::ReadBytes(icon).startsWith("<svg ")) << icon.toStdString();
  }

  const QString prefix = Dir("usr");
  QDir().mkpath(prefix + "/share/icons/hicolor/scalable/apps");
  apptest::WriteBytes(prefix + "/share/icons/hicolor/scalable/apps/quenlow.svg", "<svg/>");
  // With bin/ under a prefix that has a hicolor icon, the entry uses the theme name instead of a
  // path.
  quenlow::SetProgramPathForTesting(prefix + "/bin/quenlow");
  const QString menu = quenlow::CreateStartMenuLink();
  EXPECT_EQ(TDesktopFile::Load(menu).Value("Desktop Entry", "Icon"), "quenlow");
  EXPECT_EQ(ValidatorComplaint(menu), QString());
}

}  // namespace
