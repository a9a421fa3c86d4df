// The background check run once per start: asks the update service whether a newer version
// exists, refreshes the cached text-advertisement list, and may ask the program to close.
// Every failure is silent. Whatever touches the user interface runs on the GUI thread: the
// thread hands the question, the new list and the close request over and waits only for the
// question's answer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

namespace quenlow {

// True while the check runs; the advertisement timer skips its turns meanwhile.
extern std::atomic<bool> DownloadInfo;

// The service's address (QUENLOW_UPDATE_URL overrides the built-in one), the content server's
// address (QUENLOW_CONTENT_URL overrides) and the download page.
QString UpdateServiceAddress();
QString ContentServerAddress();
QString DownloadPageAddress();
inline constexpr const char* kTextAdPath = "/ad/qn10text.ini";

// The cached list, when its check passes.
std::optional<QStringList> LoadTextAdInfo(const QString& textAdFileName);

// A plain GET; nothing on any failure (no answer, an HTTP error status, a time-out).
std::optional<QByteArray> HttpGet(const QString& address, int timeoutMs);

class TCheckForUpdate : public QThread {
  Q_OBJECT
 public:
  explicit TCheckForUpdate(QString textAdFileName, QObject* parent = nullptr);

  // Called on the GUI thread. Defaults: the question box, opening the download page; the list
  // and close handlers default to nothing.
  std::function<bool()> OnAskUpdate;
  std::function<void()> OnOpenDownloadPage;
  std::function<void(const QStringList&)> OnTextAdList;
  std::function<void()> OnCloseRequest;

  int TimeoutMs = 8000;

  static constexpr const char* kUpdateQuestion = "Quenlow软件已经升级更新，您是否要下载最新的版本？";

 protected:
  void run() override;

 private:
  void Check();
  void ReDownloadTextAdInfo();
  void OnGui(const std::function<void()>& call, bool wait);
  QString textAdFileName_;
};

}  // namespace quenlow
