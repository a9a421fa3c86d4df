// What the application tests share: a private home and XDG tree per test, the hooks that record
// warnings, beeps and opened addresses, and small file and container helpers.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

#include "app/app_paths.h"
#include "app/ui_hooks.h"
#include "container/crypt_host.h"
#include "container/engines.h"

namespace apptest {

// Every test runs with HOME and the XDG variables inside a fresh temporary folder, and with
// the user-facing hooks recording instead of showing.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "work"}) QDir(root_.path()).mkpath(sub);
    QFile::setPermissions(Dir("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", Dir("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", Dir("config").toUtf8());
    qputenv("XDG_DATA_HOME", Dir("data").toUtf8());
    qputenv("XDG_CACHE_HOME", Dir("cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", Dir("runtime").toUtf8());
    quenlow::SetWarningHook([this](QWidget*, const QString& text) { warnings << text; });
    quenlow::SetInformationHook([this](QWidget*, const QString& text) { informations << text; });
    quenlow::SetBeepHook([this] { ++beeps; });
    quenlow::SetOpenUrlHook([this](const QUrl& url) {
      openedUrls << url;
      return desktopOpensUrls;
    });
  }
  void TearDown() override {
    quenlow::SetWarningHook({});
    quenlow::SetInformationHook({});
    quenlow::SetBeepHook({});
    quenlow::SetOpenUrlHook({});
    quenlow::SetDialogHook({});
    quenlow::SetOpenFilesHook({});
    quenlow::SetProgramPathForTesting({});
  }

  QString Dir(const QString& sub) const { return root_.path() + "/" + sub; }
  // A path in the work folder.
  QString Work(const QString& name) const { return Dir("work") + "/" + name; }

  QStringList warnings;
  QStringList informations;  // what ShowInformation said
  int beeps = 0;
  QList<QUrl> openedUrls;
  bool desktopOpensUrls = true;  // false: as on a desktop without a browser

 private:
  QTemporaryDir root_;
};

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Deterministic content of n bytes.
inline QByteArray Content(int n, int seed = 1) {
  QByteArray b(n, '\0');
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 7;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return b;
}

class SilentHost : public quenlow::ICryptHost {
 public:
  std::string ProgressText(int) override { return "0%"; }
  void SetProgressText(int, const std::string&) override {}
  bool StopRequested() override { return false; }
  void ProcessMessages() override {}
};

// Writes a plain file and encrypts it into containerPath with key (capitals, as a field gives).
inline void MakeContainer(const QString& plainPath, const QString& containerPath, const std::u16string& key,
                          int size = 4000) {
  WriteBytes(plainPath, Content(size));
  SilentHost host;
  quenlow::EncryptVideoFile256(plainPath.toStdString(), containerPath.toStdString(), key, 0, host);
}

// Answers the next modal dialogs of type T with fn (which returns the dialog's result).
template <class T>
void AnswerDialogs(std::function<int(T&)> fn) {
  quenlow::SetDialogHook([fn](QDialog& d) {
    T* typed = dynamic_cast<T*>(&d);
    EXPECT_NE(typed, nullptr) << "unexpected dialog " << d.metaObject()->className();
    return typed ? fn(*typed) : int(QDialog::Rejected);
  });
}

}  // namespace apptest
