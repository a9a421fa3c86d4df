/*
 * Tests the settings store. Registry reads and writes typed values in a settings file, and the
 * application's helpers use one file, Quenlow/1.0.conf under the config folder. Readers fall back
 * to a default without creating anything, writers create the folder and file, and a value of
 * another type reads as missing.
 */
#include <QDir>
#include <QFileInfo>

#include "app/app_paths.h"
#include "app/registry.h"
#include "app_env.h"

namespace {

using apptest::AppTest;
using quenlow::Registry;

class RegistryTest : public AppTest {};

// Nothing has been saved yet, so each reader returns false, and reading creates neither the file
// nor its folder.
TEST_F(RegistryTest, ReadersNeverCreateAndFallBackToDefaults) {
  const QString file = quenlow::RegistryFileName();
  EXPECT_EQ(file, Dir("config") + "/Quenlow/1.0.conf");
  EXPECT_FALSE(quenlow::ReadLastPlayFileTag());
  EXPECT_FALSE(quenlow::ReadWelcomeTag());
  EXPECT_FALSE(quenlow::CheckForInstall());
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_FALSE(QFileInfo::exists(Dir("config") + "/Quenlow"));
}

// Booleans are stored as the integers 1 and 0 in the file's text.
TEST_F(RegistryTest, WritersCreateAndBooleansAreOneAndZero) {
  quenlow::SaveLastPlayFileTag(true);
  quenlow::SaveWelcomeTag(false);
  quenlow::SaveInstallTag();
  const QString text = QString::fromUtf8(apptest::ReadBytes(quenlow::RegistryFileName()));
  EXPECT_TRUE(text.contains("SaveLastPlayFile=1")) << text.toStdString();
  EXPECT_TRUE(text.contains("Welcome=0")) << text.toStdString();
  EXPECT_TRUE(text.contains("Install=1")) << text.toStdString();
  EXPECT_TRUE(quenlow::ReadLastPlayFileTag());
  EXPECT_FALSE(quenlow::ReadWelcomeTag());
  EXPECT_TRUE(quenlow::CheckForInstall());
  quenlow::SaveWelcomeTag(true);
  EXPECT_TRUE(quenlow::ReadWelcomeTag());
}

// ReadBool takes any integer, with nonzero meaning true, and gives nullopt for words, lists, empty
// values and absent keys.
TEST_F(RegistryTest, ValuesOfAnotherTypeReadAsMissing) {
  struct Case {
    const char* line;
    std::optional<bool> expected;
  } cases[] = {
      {"Welcome=7", true},          {"Welcome=-1", true},       {"Welcome=0", false},
      {"Welcome=yes", std::nullopt}, {"Welcome=1, 2", std::nullopt},
      {"Welcome=", std::nullopt},    {"Other=1", std::nullopt},
  };
  for (const auto& c : cases) {
    apptest::WriteBytes(Dir("settings.conf"), QByteArray("[General]\n") + c.line + "\n");
    EXPECT_EQ(Registry(Dir("settings.conf")).ReadBool("Welcome"), c.expected) << c.line;
  }
  // A stored text is not an integer, and an integer is not a text.
  Registry reg(Dir("typed.conf"));
  ASSERT_TRUE(reg.WriteString("Name", "1"));
  ASSERT_TRUE(reg.WriteInteger("Count", 3));
  EXPECT_EQ(reg.ReadString("Name"), QString("1"));
  // The stored type decides, so the text "1" does not read as an integer.
  EXPECT_EQ(reg.ReadInteger("Name"), std::nullopt);
  EXPECT_EQ(reg.ReadString("Count"), std::nullopt);
  EXPECT_EQ(reg.ReadInteger("Count"), 3);
  // The application's own readers apply their defaults to such values.
  QDir().mkpath(Dir("config") + "/Quenlow");
  // "on" is not an integer, so ReadLastPlayFileTag falls back to false.
  apptest::WriteBytes(quenlow::RegistryFileName(), "[General]\nSaveLastPlayFile=on\n");
  EXPECT_FALSE(quenlow::ReadLastPlayFileTag());
}

TEST_F(RegistryTest, AWriteThatCannotCreateTheFileIsSkipped) {
  // A plain file where the folder belongs makes creating the file fail. WriteBool then returns
  // false, and the helper silently does nothing.
  apptest::WriteBytes(Dir("config") + "/Quenlow", "a file where the folder belongs");
  EXPECT_FALSE(Registry().WriteBool("SaveLastPlayFile", true));
  quenlow::SaveLastPlayFileTag(true);  // no exception, no effect
  EXPECT_FALSE(quenlow::ReadLastPlayFileTag());
}

// InfoFileDir only computes the path and CreateInfoFileDir makes the folder. An absolute
// XDG_DATA_HOME is used as the base, while an unset or relative one falls back to
// HOME/.local/share.
TEST_F(RegistryTest, DataFolderFollowsXdgDataHome) {
  EXPECT_EQ(quenlow::InfoFileDir(), Dir("data") + "/Quenlow");
  EXPECT_FALSE(QFileInfo::exists(quenlow::InfoFileDir()));
  qputenv("XDG_DATA_HOME", (Dir("data") + "/deeper/share").toUtf8());
  EXPECT_EQ(quenlow::CreateInfoFileDir(), Dir("data") + "/deeper/share/Quenlow");
  EXPECT_TRUE(QFileInfo(quenlow::InfoFileDir()).isDir());
  EXPECT_EQ(quenlow::LastPlayVideoFile(), Dir("data") + "/deeper/share/Quenlow/LastPlayVideo.ini");
  // Unset or relative: the default under HOME.
  qputenv("XDG_DATA_HOME", "relative/path");
  EXPECT_EQ(quenlow::InfoFileDir(), Dir("home") + "/.local/share/Quenlow");
}

}  // namespace
