// One running copy per program file. Each copy listens on a local socket named "Quenlow-" +
// GetStringMD5(program path) in the user's runtime folder. A new copy connects to the copy that
// is already there, sends it a close request and goes on at once; the old copy gives up its name
// (then closes through its normal close path), and the new copy takes the name as soon as the
// old one answers or ends, or after a few seconds in any case.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace quenlow {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(QObject* parent = nullptr);
  ~TSingleInstance() override;

  // "Quenlow-" + MD5 of the program path.
  static QString ServerName(const QString& programPath);
  // The socket's full path: in $XDG_RUNTIME_DIR when set, else in the temporary folder with the
  // user id in the name.
  static QString SocketPath(const QString& programPath);

  // Asks a running copy to close and returns at once: true when one was reached. Listens under
  // the name now when no copy was there, else once the old copy has given the name up.
  bool TakeOver(const QString& programPath);
  bool IsListening() const;

 signals:
  // A newer copy asked this one to close.
  void closeRequested();
  // This copy listens under the name; answered: an old copy confirmed that it gave it up.
  void listening(bool answered);

 private:
  void OnNewConnection();
  void Listen(bool answered);
  QLocalServer* server_ = nullptr;
  QLocalSocket* old_ = nullptr;  // the copy asked to close, until it gave the name up
  QString path_;
};

}  // namespace quenlow
