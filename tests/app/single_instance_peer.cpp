// The other copy of the program in the single-instance tests.
//   single_instance_peer old <program path>: takes the name, prints "listening", and waits for a
//     close request; prints "close requested" and exits 0 when one comes.
//   single_instance_peer new <program path>: takes the name over and, once it listens, prints
//     whether the old copy answered ("answered" / "alone"), then exits.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "app/single_instance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 2;
  const QString mode = QString::fromLocal8Bit(argv[1]);
  const QString program = QString::fromLocal8Bit(argv[2]);
  quenlow::TSingleInstance instance;
  if (mode == "new") {
    QObject::connect(&instance, &quenlow::TSingleInstance::listening, &app, [&](bool answered) {
      std::printf("%s\n", answered ? "answered" : "alone");
      QCoreApplication::exit(instance.IsListening() ? 0 : 1);
    }, Qt::QueuedConnection);
    instance.TakeOver(program);
    return app.exec();
  }
  instance.TakeOver(program);
  QObject::connect(&instance, &quenlow::TSingleInstance::closeRequested, &app, [] {
    std::printf("close requested\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  std::printf("listening\n");
  std::fflush(stdout);
  return app.exec();
}
