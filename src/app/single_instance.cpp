#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "container/md5.h"

namespace quenlow {

namespace {
constexpr char kCloseRequest[] = "close\n";
constexpr char kClosing[] = "closing\n";
constexpr int kConnectWaitMs = 1000;
constexpr int kAnswerWaitMs = 3000;  // the name is taken by then even without an answer
}  // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
}

QString TSingleInstance::ServerName(const QString& programPath) {
  return "Quenlow-" + QString::fromStdString(GetStringMD5(programPath.toStdU16String()));
}

QString TSingleInstance::SocketPath(const QString& programPath) {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + "/" + ServerName(programPath);
  return QDir::tempPath() + "/" + QString::number(::getuid()) + "-" + ServerName(programPath);
}

bool TSingleInstance::TakeOver(const QString& programPath) {
  path_ = SocketPath(programPath);
  if (old_) old_->deleteLater();
  old_ = nullptr;
  if (server_) server_->deleteLater();
  server_ = nullptr;
  auto* old = new QLocalSocket(this);
  old->connectToServer(path_);
  // A local connection is made or refused at once, also when the copy behind it is busy.
  if (!old->waitForConnected(kConnectWaitMs)) {
    delete old;
    Listen(false);
    return false;
  }
  old->write(kCloseRequest);
  old->flush();
  old_ = old;
  // The old copy removes its socket when it gives the name up and answers: listening before
  // that would have the new socket removed under it. A copy that never answers is not waited
  // for longer than kAnswerWaitMs.
  auto give = [this, old](bool answered) {
    if (old_ != old) return;
    old_ = nullptr;
    old->deleteLater();
    Listen(answered);
  };
  auto answer = [old] { return old->canReadLine() && old->readLine() == kClosing; };
  connect(old, &QLocalSocket::readyRead, this, [old, give, answer] {
    if (old->canReadLine()) give(answer());
  });
  connect(old, &QLocalSocket::disconnected, this, [give, answer] { give(answer()); });
  QTimer::singleShot(kAnswerWaitMs, this, [give] { give(false); });
  return true;
}

void TSingleInstance::Listen(bool answered) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  QLocalServer::removeServer(path_);  // a socket left behind by a copy that ended without closing
  server_->listen(path_);
  emit listening(answered);
}

bool TSingleInstance::IsListening() const { return server_ && server_->isListening(); }

void TSingleInstance::OnNewConnection() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* peer = server_->nextPendingConnection();
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      while (peer->canReadLine()) {
        if (peer->readLine() != kCloseRequest) continue;
        // Give up the name before answering, so the new copy can listen under it at once.
        if (server_) server_->close();
        peer->write(kClosing);
        peer->flush();
        peer->waitForBytesWritten(kAnswerWaitMs);
        emit closeRequested();
        return;
      }
    });
  }
}

}  // namespace quenlow
