/*
 * Runs once on its own thread. It fetches and verifies the update service's reply, may ask whether
 * to open the download page, then compares the cached list file's MD5 with the reply's ListTag to
 * choose between reusing the cache and downloading it again, and finally may pass on a close
 * request. The handlers are std::function members set before the thread starts; each is copied and
 * run on the GUI thread through OnGui. HttpGet runs its own event loop on the calling thread, so
 * the network work never touches the GUI thread's loop.
 */
#include "check_for_update.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ad_content.h"
#include "app/app_quit.h"
#include "app/links.h"
#include "app/registry.h"
#include "container/destr.h"
#include "container/md5.h"

namespace quenlow {

// Written by the check thread and read by the advertisement timer on the GUI thread, hence atomic.
std::atomic<bool> DownloadInfo{false};

namespace {

QString FromEnv(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

}  // namespace

QString UpdateServiceAddress() {
  QString env = FromEnv("QUENLOW_UPDATE_URL");
  // A non-empty environment variable wins; otherwise the stored address is passed through DeStr.
  return env.isEmpty() ? QString::fromStdU16String(DeStr(kStoredUpdateAddress)) : env;
}

QString ContentServerAddress() {
  QString env = FromEnv("QUENLOW_CONTENT_URL");
  return env.isEmpty() ? QString::fromStdU16String(DeStr(kStoredContentAddress)) : env;
}

QString DownloadPageAddress() { return QString::fromUtf8(kDownloadPageUrl); }

std::optional<QStringList> LoadTextAdInfo(const QString& textAdFileName) {
  QFile f(textAdFileName);
  // A missing or unreadable cache gives nothing, and the caller then downloads the list again.
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return CheckTextAdList(f.readAll());
}

std::optional<QByteArray> HttpGet(const QString& address, int timeoutMs) {
  QUrl url(address);
  // Relative or malformed addresses are rejected before any request is made.
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  QNetworkAccessManager web;
  QNetworkRequest request(url);
  // The transfer time-out ends a stalled transfer with an error, which finishes the reply and ends
  // the local loop.
  request.setTransferTimeout(timeoutMs);
  std::unique_ptr<QNetworkReply> reply(web.get(request));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply that has already finished will not emit finished again, so exec would never return.
  if (!reply->isFinished()) loop.exec();
  if (reply->error() != QNetworkReply::NoError) return std::nullopt;
  QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A reply without a status (a non-HTTP scheme) is accepted; any HTTP status other than 200, such
  // as 204 or 304, is rejected.
  if (status.isValid() && status.toInt() != 200) return std::nullopt;
  return reply->readAll();
}

TCheckForUpdate::TCheckForUpdate(QString textAdFileName, QObject* parent)
    : QThread(parent), textAdFileName_(std::move(textAdFileName)) {
  OnAskUpdate = [] {
    // Once a quit is under way the question is not shown and counts as No.
    if (QuitRequested()) return false;
    return QMessageBox::question(nullptr, QStringLiteral("Quenlow"), QString::fromUtf8(kUpdateQuestion),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  OnOpenDownloadPage = [] { QDesktopServices::openUrl(QUrl(DownloadPageAddress())); };
}

void TCheckForUpdate::OnGui(const std::function<void()>& call, bool wait) {
  if (!call) return;
  QCoreApplication* app = QCoreApplication::instance();
  // An empty call, no application, or a quit already requested: the call is dropped without
  // notice.
  if (!app || QuitRequested()) return;
  if (!wait) {
    QMetaObject::invokeMethod(app, call, Qt::QueuedConnection);
    return;
  }
  // The GUI thread may be on its way out and never come back to its event loop: the thread
  // waits for the call only once it has begun, and gives it up while it has not.
  struct TCall {
    std::mutex lock;
    std::condition_variable changed;
    bool begun = false, done = false, dropped = false;
  };
  // Shared ownership, because the waiting thread may give up and return before the queued lambda
  // runs, and whichever finishes last frees the state.
  auto state = std::make_shared<TCall>();
  QMetaObject::invokeMethod(
      app,
      [state, call] {
        {
          std::lock_guard<std::mutex> l(state->lock);
          // Begun and dropped are decided under the same lock, so a call is either run completely
          // or skipped, never abandoned halfway.
          if (state->dropped) return;
          state->begun = true;
        }
        // Exceptions are swallowed so that done is still set and the waiting thread is released.
        try {
          call();
        } catch (...) {
        }
        std::lock_guard<std::mutex> l(state->lock);
        state->done = true;
        state->changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> l(state->lock);
  while (!state->done) {
    // Once the call has begun, the thread waits for it regardless of quitting, since the call may
    // use the caller's stack; it checks every 50 ms.
    if (!state->begun && QuitRequested()) {
      state->dropped = true;
      return;
    }
    state->changed.wait_for(l, std::chrono::milliseconds(50));
  }
}

void TCheckForUpdate::ReDownloadTextAdInfo() {
  auto data = HttpGet(ContentServerAddress() + QLatin1String(kTextAdPath), TimeoutMs);
  if (!data) return;
  QDir().mkpath(QFileInfo(textAdFileName_).absolutePath());
  QFile f(textAdFileName_);
  // The file is stored as received, whether or not its check passes; only a list that passes
  // reaches the handler.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(*data);
  f.close();
  if (auto list = CheckTextAdList(*data)) {
    // The handler and the entries are copied, so the queued call does not touch this object.
    auto handler = OnTextAdList;
    QStringList entries = *list;
    OnGui([handler, entries] { if (handler) handler(entries); }, false);
  }
}

void TCheckForUpdate::run() {
  // The flag covers the whole run, including the wait for the user's answer.
  DownloadInfo = true;
  // Nothing of the check may end the program: a cache another program holds locked, a full
  // disk, a reply that does not parse are all silent.
  try {
    Check();
  } catch (...) {
  }
  DownloadInfo = false;
}

void TCheckForUpdate::Check() {

  QString address = UpdateServiceAddress();
  const bool installed = CheckForInstall();
  // The parameter is joined with "&" or "?" depending on whether the address already has a query.
  // SaveInstallTag runs only after a valid reply, so a failed attempt sends install=0 again next
  // time.
  if (!installed) address += address.contains(QLatin1Char('?')) ? QStringLiteral("&install=0") : QStringLiteral("?install=0");

  auto data = HttpGet(address, TimeoutMs);
  if (!data) return;
  auto reply = ParseUpdateReply(QString::fromUtf8(*data));
  if (!reply) return;
  if (!installed) SaveInstallTag();

  if (IsNewerVersion(reply->VersionTag)) {
    bool yes = false;
    auto ask = OnAskUpdate;
    // The lambda captures yes and ask by reference, which is why this call waits.
    OnGui([&] { yes = ask && ask(); }, true);
    if (yes) OnGui(OnOpenDownloadPage, false);
  }

  QString cached = QStringLiteral("[") + QString::fromStdString(GetFileMD5(textAdFileName_.toStdString())) +
                   QStringLiteral("]");
  // The cached file's tag, "[" plus its MD5 plus "]", is compared with ListTag ignoring case. On a
  // match the cache is loaded, and a cache that fails its own check is downloaded again.
  if (cached.compare(reply->ListTag, Qt::CaseInsensitive) != 0) {
    ReDownloadTextAdInfo();
  } else if (auto list = LoadTextAdInfo(textAdFileName_)) {
    auto handler = OnTextAdList;
    QStringList entries = *list;
    OnGui([handler, entries] { if (handler) handler(entries); }, false);
  } else {
    ReDownloadTextAdInfo();
  }
  // Sent after the list has been handled; "[0000]" is never newer, so no update question comes
  // first.
  if (reply->VersionTag == QLatin1String(kCloseVersionTag)) OnGui(OnCloseRequest, false);
}

}  // namespace quenlow
