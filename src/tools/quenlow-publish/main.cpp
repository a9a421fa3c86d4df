// quenlow-publish: makes content the program accepts from its update service and content server.
//   quenlow-publish list ENTRIES.txt OUT.ini   UTF-8 lines "caption=address" -> signed list file
//   quenlow-publish reply VERSION LIST.ini     the service's reply announcing VERSION (four digits)
//                                              and the list file LIST.ini
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

#include "app/online/ad_content.h"
#include "container/md5.h"

using namespace quenlow;

namespace {

// Prints the syntax to stderr and returns 2. main passes this on as the exit status for a wrong
// argument count, an unknown mode or a malformed version; failures to read or write return 1
// instead.
int Usage() {
  std::fputs(
      "Usage:\n"
      "  quenlow-publish list ENTRIES.txt OUT.ini   signed advertisement list from UTF-8 lines caption=address\n"
      "  quenlow-publish reply VERSION LIST.ini     service reply for version VERSION (four digits, 0000 closes\n"
      "                                             the program) and the list file LIST.ini\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  // mid(1) drops the program name, so exactly the mode word and its two arguments are required.
  if (args.size() != 3) return Usage();
  if (args[0] == QLatin1String("list")) {
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
      std::fprintf(stderr, "quenlow-publish: cannot read %s\n", qPrintable(args[1]));
      return 1;
    }
    QStringList entries;
    QTextStream ts(&in);
    while (!ts.atEnd()) {
      QString line = ts.readLine();
      // Blank lines are skipped, and every other line goes to BuildTextAdList unchanged.
      if (!line.isEmpty()) entries << line;
    }
    QFile out(args[2]);
    // A negative write result is reported with the same message as a failed open.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(BuildTextAdList(entries)) < 0) {
      std::fprintf(stderr, "quenlow-publish: cannot write %s\n", qPrintable(args[2]));
      return 1;
    }
    return 0;
  }
  if (args[0] == QLatin1String("reply")) {
    const QString& version = args[1];
    // The version must be exactly four ASCII digits: "0420" passes, while "420" or "04a0" shows
    // the usage.
    if (version.size() != 4 || version.toStdString().find_first_not_of("0123456789") != std::string::npos) {
      return Usage();
    }
    if (!QFile::exists(args[2])) {
      std::fprintf(stderr, "quenlow-publish: no such file %s\n", qPrintable(args[2]));
      return 1;
    }
    // The list file is identified by its MD5 in square brackets, and the version is bracketed the
    // same way before BuildUpdateReply joins them for stdout.
    QString listTag = QStringLiteral("[") + QString::fromStdString(GetFileMD5(args[2].toStdString())) + QStringLiteral("]");
    std::printf("%s\n", qPrintable(BuildUpdateReply(QStringLiteral("[") + version + QStringLiteral("]"), listTag)));
    return 0;
  }
  return Usage();
}
