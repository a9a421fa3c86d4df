// One running copy per program file. Each copy listens on a local socket named "Quenlow-" +
// GetStringMD5(program path) in the user's runtime folder. A new copy connects to the copy that
// is already there, sends it a close request and goes on; the old copy gives up its name at
// once (then closes through its normal close path) so the new copy can take it over.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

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

  // Asks a running copy to close (returns whether one answered), then listens under the name.
  bool TakeOver(const QString& programPath);
  bool IsListening() const;

 signals:
  // A newer copy asked this one to close.
  void closeRequested();

 private:
  void OnNewConnection();
  QLocalServer* server_ = nullptr;
};

}  // namespace quenlow
