// The update check and the advertisement content, against a real HTTP server on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <map>

#include "app/online/ad_content.h"
#include "app/online/check_for_update.h"
#include "app/links.h"
#include "app/registry.h"
#include "container/md5.h"

using namespace quenlow;

namespace {

// Serves fixed bodies by path and records every request line's target.
class TinyHttpServer : public QObject {
 public:
  std::map<QString, QByteArray> bodies;  // path (without query) -> body
  QStringList requests;
  bool silent = false;  // accept connections but never answer

  TinyHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { Serve(s); });
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

 private:
  void Serve(QTcpSocket* s) {
    QByteArray head = s->peek(8192);
    if (!head.contains("\r\n\r\n")) return;
    s->readAll();
    QString target = QString::fromLatin1(head.split(' ').value(1));
    requests << target;
    if (silent) return;
    QString path = target.section(QLatin1Char('?'), 0, 0);
    auto it = bodies.find(path);
    QByteArray status = it == bodies.end() ? "404 Not Found" : "200 OK";
    QByteArray body = it == bodies.end() ? QByteArray("missing") : it->second;
    s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body);
    s->disconnectFromHost();
  }
  QTcpServer server_;
};

class OnlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("QUENLOW_UPDATE_URL", (server.Url() + "/update").toLocal8Bit());
    qputenv("QUENLOW_CONTENT_URL", server.Url().toLocal8Bit());
    cache = home.filePath("data/Quenlow/qn10text.db");
  }

  // Runs one check to its end; records what reached the GUI thread.
  void RunCheck(bool answer = false) {
    TCheckForUpdate t(cache);
    t.TimeoutMs = 3000;
    t.OnAskUpdate = [&] {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      ++asked;
      return answer;
    };
    t.OnOpenDownloadPage = [&] { ++downloadPage; };
    t.OnTextAdList = [&](const QStringList& l) {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      lists << l;
    };
    t.OnCloseRequest = [&] { ++closes; };
    t.start();
    QElapsedTimer timer;
    timer.start();
    while (!t.isFinished() && timer.elapsed() < 20000) QTest::qWait(10);
    ASSERT_TRUE(t.wait(1000));
    QTest::qWait(20);  // deliver what the thread queued last
    EXPECT_FALSE(DownloadInfo);
  }

  QTemporaryDir home;
  TinyHttpServer server;
  QString cache;
  int asked = 0, downloadPage = 0, closes = 0;
  QList<QStringList> lists;
};

// Whether another process holds an exclusive lock on the file.
bool LockedByOther(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

QByteArray ListFile(const QStringList& entries) { return BuildTextAdList(entries); }

QString ListTagOf(const QByteArray& file) {
  TMD5Digest d = MD5Bytes(file.constData(), static_cast<size_t>(file.size()));
  return "[" + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(d.data()), 16).toHex().toUpper()) + "]";
}

}  // namespace

TEST(AdContent, ReplyFormatAndChecks) {
  QString tag = "[0123456789ABCDEF0123456789ABCDEF]";
  QString reply = BuildUpdateReply("[1001]", tag);
  ASSERT_EQ(reply.size(), 72);
  auto r = ParseUpdateReply(reply);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->VersionTag, "[1001]");
  EXPECT_EQ(r->ListTag, tag);
  EXPECT_TRUE(ParseUpdateReply(reply.left(40) + reply.mid(40).toLower()));
  EXPECT_TRUE(ParseUpdateReply(reply + "\r\n"));
  QString altered = reply;
  altered[3] = '2';
  EXPECT_FALSE(ParseUpdateReply(altered));
  EXPECT_FALSE(ParseUpdateReply(reply.left(60)));
  EXPECT_FALSE(ParseUpdateReply(QString()));

  EXPECT_TRUE(IsNewerVersion("[1001]"));
  EXPECT_FALSE(IsNewerVersion("[1000]"));
  EXPECT_FALSE(IsNewerVersion("[0999]"));
  EXPECT_FALSE(IsNewerVersion("[0000]"));
}

TEST(AdContent, ListFormatChecksAndLines) {
  QByteArray file = ListFile({"甲=http://a/", "no equals here", "乙=http://b/?x=1"});
  auto list = CheckTextAdList(file);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, QStringList({"甲=http://a/", "no equals here", "乙=http://b/?x=1"}));
  EXPECT_EQ(AdListSalt().size(), 16);
  // UTF-16LE after a byte-order mark, each line ending in CR LF, the check at the end.
  EXPECT_EQ(file.left(10), QByteArray("\xFF\xFE\x32\x75=\0h\0t\0", 10));
  EXPECT_EQ(file.mid(2 + 2 * 11, 4), QByteArray("\r\0\n\0", 4));
  EXPECT_EQ(file.size(), 2 + 2 * (13 + 16 + 17) + 64);

  // The check's hexadecimal digits in small letters still pass; a changed byte fails.
  QByteArray lower = file;
  for (qsizetype i = lower.size() - 64; i < lower.size(); ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
  EXPECT_TRUE(CheckTextAdList(lower));
  QByteArray broken = file;
  broken[4] = static_cast<char>(broken[4] ^ 1);
  EXPECT_FALSE(CheckTextAdList(broken));
  EXPECT_FALSE(CheckTextAdList(file.right(63)));

  // Lines may end with CR, LF or CR LF; no byte-order mark is needed.
  QByteArray text;
  for (QChar c : QString("a=1\rb=2\nc=3\r\n")) text.append(static_cast<char>(c.unicode())).append('\0');
  auto resigned = [](const QByteArray& t) {
    TMD5Digest d = MD5Bytes(t.constData(), static_cast<size_t>(t.size()));
    QString inner = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(d.data()), 16).toHex().toUpper());
    QString outer = QString::fromStdString(GetStringMD5((inner + AdListSalt()).toStdU16String()));
    QByteArray out = t;
    for (QChar c : outer) out.append(static_cast<char>(c.unicode())).append('\0');
    return out;
  };
  auto plain = CheckTextAdList(resigned(text));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, QStringList({"a=1", "b=2", "c=3"}));
}

TEST(AdContent, SplitAndRotation) {
  EXPECT_EQ(SplitTextAd("cap=http://x/?a=b").Caption, "cap");
  EXPECT_EQ(SplitTextAd("cap=http://x/?a=b").Address, "http://x/?a=b");
  EXPECT_EQ(SplitTextAd("whole line").Caption, "");
  EXPECT_EQ(SplitTextAd("whole line").Address, "whole line");

  QStringList list = {"a=1", "b=2", "c=3"};
  TTextAdRotator r;
  QStringList shown;
  for (int i = 0; i < 5; ++i) shown << r.Tick(list, false)->Caption;
  EXPECT_EQ(shown, QStringList({"a", "b", "c", "a", "b"}));
  // While the check runs, turns are skipped and the index stays.
  EXPECT_FALSE(r.Tick(list, true));
  EXPECT_EQ(r.Tick(list, false)->Caption, "c");
  // A list that shrank under the index starts again at 0.
  r.FTextAdIndex = 7;
  EXPECT_FALSE(r.Tick(list, false));
  EXPECT_EQ(r.Tick(list, false)->Caption, "a");
}

// Every address of the maker is on one web host: menus, about box, advertisements, download
// page and the two stored service addresses.
TEST(AdContent, EveryAddressIsOnTheMakersHost) {
  qunsetenv("QUENLOW_UPDATE_URL");
  qunsetenv("QUENLOW_CONTENT_URL");
  QStringList addresses = {UpdateServiceAddress(), ContentServerAddress(), HomePageAddress(),
                           DownloadPageAddress(),  QString::fromUtf8(kHelpPageUrl),
                           QString::fromUtf8(kChatUrl)};
  for (const QString& entry : BuiltInTextAds()) addresses << SplitTextAd(entry).Address;
  for (const QString& address : addresses) {
    SCOPED_TRACE(address.toStdString());
    const QUrl url(address);
    EXPECT_EQ(url.scheme(), "http");
    EXPECT_EQ(url.host(), kMakerHost);
  }
  EXPECT_EQ(UpdateServiceAddress(), "http://www.quenlow.com/qn10/version.txt");
  EXPECT_EQ(ContentServerAddress(), "http://www.quenlow.com");  // paths are appended to it
  EXPECT_EQ(kHomePageText, QUrl(kHomePageUrl).host());
  EXPECT_TRUE(QString::fromUtf8(kEmailUrl).endsWith(QString::fromUtf8(kEmailText)));
  EXPECT_TRUE(QString::fromUtf8(kMakerHost).endsWith(QString::fromUtf8(kEmailText).section('@', 1)));

  qputenv("QUENLOW_UPDATE_URL", "http://127.0.0.1:1/x");
  EXPECT_EQ(UpdateServiceAddress(), "http://127.0.0.1:1/x");
}

TEST_F(OnlineTest, FirstStartMarksInstallationAsksAndRefreshesTheList) {
  QByteArray list = ListFile({"新=http://new/"});
  server.bodies["/ad/qn10text.ini"] = list;
  server.bodies["/update"] = BuildUpdateReply("[1001]", ListTagOf(list)).toUtf8();
  ASSERT_FALSE(CheckForInstall());

  RunCheck(/*answer=*/true);
  ASSERT_GE(server.requests.size(), 2);
  EXPECT_EQ(server.requests[0], "/update?install=0");
  EXPECT_EQ(server.requests[1], "/ad/qn10text.ini");
  EXPECT_TRUE(CheckForInstall());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(downloadPage, 1);
  ASSERT_EQ(lists.size(), 1);
  EXPECT_EQ(lists[0], QStringList({"新=http://new/"}));
  QFile cached(cache);
  ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
  EXPECT_EQ(cached.readAll(), list);
  EXPECT_EQ(closes, 0);

  // Next start: no installation mark in the address; the cached list matches the tag (in
  // other letter case), so it is loaded from the cache and not downloaded again.
  server.requests.clear();
  lists.clear();
  server.bodies["/update"] = BuildUpdateReply("[1000]", ListTagOf(list).toLower()).toUtf8();
  RunCheck();
  EXPECT_EQ(server.requests, QStringList({"/update"}));
  EXPECT_EQ(asked, 1);  // no new question for the current version
  ASSERT_EQ(lists.size(), 1);
  EXPECT_EQ(lists[0], QStringList({"新=http://new/"}));
}

TEST_F(OnlineTest, ReplyWithBadCheckIsIgnoredEntirely) {
  QByteArray list = ListFile({"x=y"});
  server.bodies["/ad/qn10text.ini"] = list;
  QString reply = BuildUpdateReply("[1001]", ListTagOf(list));
  reply[2] = '9';
  server.bodies["/update"] = reply.toUtf8();
  RunCheck(true);
  EXPECT_EQ(server.requests, QStringList({"/update?install=0"}));  // reached the server, then stopped
  EXPECT_FALSE(CheckForInstall());
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(lists.isEmpty());
  EXPECT_FALSE(QFile::exists(cache));
}

TEST_F(OnlineTest, BrokenListIsCachedButNotUsedAndCloseRequestArrives) {
  QByteArray list = ListFile({"x=y"});
  list[3] = static_cast<char>(list[3] ^ 1);
  server.bodies["/ad/qn10text.ini"] = list;
  server.bodies["/update"] = BuildUpdateReply("[0000]", ListTagOf(list)).toUtf8();
  RunCheck();
  EXPECT_TRUE(lists.isEmpty());
  EXPECT_TRUE(QFile::exists(cache));
  EXPECT_FALSE(LoadTextAdInfo(cache));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(closes, 1);

  // The cache matches the tag but fails its check: it is downloaded again.
  server.requests.clear();
  server.bodies["/update"] = BuildUpdateReply("[1000]", ListTagOf(list)).toUtf8();
  RunCheck();
  EXPECT_EQ(server.requests, QStringList({"/update", "/ad/qn10text.ini"}));
}

TEST_F(OnlineTest, SilentServerEndsTheCheckQuietly) {
  server.silent = true;
  RunCheck();
  ASSERT_EQ(server.requests.size(), 1);  // the request was made and never answered
  EXPECT_FALSE(CheckForInstall());
  EXPECT_TRUE(lists.isEmpty());
}

// Another program holds the cache locked (flock -x): reading it for its check sum fails, and
// the check ends there without a word instead of taking the whole program down.
TEST_F(OnlineTest, CacheLockedByAnotherProgramEndsTheCheckQuietly) {
  QByteArray list = ListFile({"x=y"});
  ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).absolutePath()));
  QFile f(cache);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(list);
  f.close();
  server.bodies["/update"] = BuildUpdateReply("[1000]", ListTagOf(list)).toUtf8();
  QProcess holder;
  holder.start("flock", {"-x", cache, "sleep", "30"});
  ASSERT_TRUE(holder.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return LockedByOther(cache); }, 5000));
  RunCheck();
  holder.kill();
  holder.waitForFinished(3000);
  EXPECT_EQ(server.requests, QStringList({"/update?install=0"}));  // the check got as far as the cache
  EXPECT_TRUE(lists.isEmpty());
}

TEST(Publish, ToolMakesContentTheProgramAccepts) {
  QTemporaryDir dir;
  QFile entries(dir.filePath("entries.txt"));
  ASSERT_TRUE(entries.open(QIODevice::WriteOnly));
  entries.write("第一=http://one/\nsecond=http://two/?a=b\n");
  entries.close();
  QProcess p;
  p.start(QUENLOW_PUBLISH, {"list", dir.filePath("entries.txt"), dir.filePath("qn10text.ini")});
  ASSERT_TRUE(p.waitForFinished(10000));
  ASSERT_EQ(p.exitCode(), 0);
  QFile list(dir.filePath("qn10text.ini"));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  QByteArray bytes = list.readAll();
  auto parsed = CheckTextAdList(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, QStringList({"第一=http://one/", "second=http://two/?a=b"}));

  p.start(QUENLOW_PUBLISH, {"reply", "1002", dir.filePath("qn10text.ini")});
  ASSERT_TRUE(p.waitForFinished(10000));
  ASSERT_EQ(p.exitCode(), 0);
  auto reply = ParseUpdateReply(QString::fromUtf8(p.readAllStandardOutput()));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->VersionTag, "[1002]");
  EXPECT_EQ(reply->ListTag, ListTagOf(bytes));

  p.start(QUENLOW_PUBLISH, {"reply", "12", dir.filePath("qn10text.ini")});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 2);
}

int main(int argc, char** argv) {
  // Nothing here draws; test discovery also runs this without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
