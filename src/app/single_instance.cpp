#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "container/md5.h"

namespace quenlow {

namespace {
constexpr char kCloseRequest[] = "close\n";
constexpr char kClosing[] = "closing\n";
constexpr int kAnswerWaitMs = 3000;  // a copy that does not answer by then is left alone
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
  const QString path = SocketPath(programPath);
  bool answered = false;
  {
    QLocalSocket old;
    old.connectToServer(path);
    if (old.waitForConnected(kAnswerWaitMs)) {
      old.write(kCloseRequest);
      old.flush();
      // The old copy answers once it has given up the name.
      while (old.state() == QLocalSocket::ConnectedState && !old.canReadLine() && old.waitForReadyRead(kAnswerWaitMs)) {
      }
      answered = old.canReadLine() && old.readLine() == kClosing;
    }
  }
  if (server_) server_->deleteLater();
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  QLocalServer::removeServer(path);  // a socket left behind by a copy that ended without closing
  server_->listen(path);
  return answered;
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
