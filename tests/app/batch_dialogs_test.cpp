/*
 * Drives the batch encryption and decryption windows through their buttons while AppTest's hooks
 * answer file choices and dialogs and record messages. The tests cover layout and button states,
 * which offered files are refused, how new file names are chosen, complete runs, a Stop during a
 * run, an engine error, the password kept for each decrypted row, and format 2 with a damaged
 * container. Buttons and Column read a window's state, and AnswerSetPassword answers its password
 * dialog. Each test depends on a click that starts a batch returning only after that batch has
 * ended.
 */
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/fm_decrypt.h"
#include "app/fm_encrypt.h"
#include "app/password_dialogs.h"
#include "app/password_edit.h"
#include "app_env.h"
#include "container/engines.h"
#include "container/format2.h"

namespace {

using apptest::AppTest;
using quenlow::TFmCryptBatch;
using quenlow::TFmDecrypt;
using quenlow::TFmEncrypt;

// The enabled state of Add, Remove, Start, Stop, Close as a word ("A-S-C": Add, Start, Close).
QString Buttons(const TFmCryptBatch& d) {
  // Letters are in the order Add, Remove, Start, Stop (T), Close; "---T-" is the running state,
  // with only Stop enabled.
  QString s;
  s += d.BtnAdd->isEnabled() ? 'A' : '-';
  s += d.BtnRemove->isEnabled() ? 'R' : '-';
  s += d.BtnStart->isEnabled() ? 'S' : '-';
  s += d.BtnStop->isEnabled() ? 'T' : '-';
  s += d.BtnClose->isEnabled() ? 'C' : '-';
  return s;
}

// Reads one column of every top-level row in list order: 0 the source, 1 the destination, 2 the
// size, 3 the progress.
QStringList Column(const TFmCryptBatch& d, int column) {
  QStringList texts;
  for (int i = 0; i < d.ListView1->topLevelItemCount(); ++i) texts << d.ListView1->topLevelItem(i)->text(column);
  return texts;
}

class BatchDialogsTest : public AppTest {
 protected:
  // Answers the set-password dialog by typing the password twice.
  void AnswerSetPassword(const QString& typed, int* asked = nullptr) {
    // The hook stays in place for every later dialog of this type until it is replaced; asked
    // counts the dialogs it answered.
    apptest::AnswerDialogs<quenlow::TFmSetPasword>([typed, asked](quenlow::TFmSetPasword& d) {
      if (asked) ++*asked;
      // Both fields are typed key by key as a user would, and the returned result is the dialog's
      // own after OK.
      QTest::keyClicks(d.LEdit1, typed);
      QTest::keyClicks(d.LEdit2, typed);
      d.BtnOk->click();
      return d.result();
    });
  }
};

TEST_F(BatchDialogsTest, EncryptDialogLayoutAndInitialButtons) {
  TFmEncrypt d(nullptr);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("视频加密"));
  EXPECT_EQ(d.size(), QSize(700, 480));
  EXPECT_EQ(Buttons(d), "A---C");
  QStringList headers;
  for (int i = 0; i < 4; ++i) headers << d.ListView1->headerItem()->text(i);
  EXPECT_EQ(headers, (QStringList{QStringLiteral("原始视频文件"), QStringLiteral("加密视频文件"),
                                  QStringLiteral("视频尺寸"), QStringLiteral("加密进度")}));
  EXPECT_EQ(d.BtnStart->text(), QStringLiteral("开始加密"));
  EXPECT_EQ(d.BtnAdd->width(), 83);
  d.show();
  // Once shown, the first two columns share equally the viewport width minus 200, and the last two
  // keep 90 pixels each.
  const int half = (d.ListView1->viewport()->width() - 200) / 2;
  EXPECT_EQ(d.ListView1->columnWidth(0), half);
  EXPECT_EQ(d.ListView1->columnWidth(1), half);
  EXPECT_EQ(d.ListView1->columnWidth(2), 90);
  EXPECT_EQ(d.ListView1->columnWidth(3), 90);
}

TEST_F(BatchDialogsTest, EncryptAddRefusesEmptyAbsentAndEncryptedFiles) {
  apptest::WriteBytes(Work("empty.mp4"), "");
  // 1536 × 1024 bytes appear in the size column as "1,536 KB", with a thousands separator.
  apptest::WriteBytes(Work("movie.mp4"), apptest::Content(1536 * 1024));
  apptest::MakeContainer(Work("old.avi"), Work("old[avi].quenl"), u"K");
  TFmEncrypt d(nullptr);
  // An empty file, an absent one, a container and the same movie twice. The absent file gets the
  // same zero-length warning as the empty one.
  QStringList offered{Work("empty.mp4"), Work("missing.mp4"), Work("old[avi].quenl"), Work("movie.mp4"),
                      Work("movie.mp4")};
  // Add must ask for several files, with the first filter, the all-videos pattern, selected.
  quenlow::SetOpenFilesHook([&](QWidget*, const QStringList& filters, int selected, bool multiple) {
    EXPECT_TRUE(multiple);
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(filters.first().startsWith(QStringLiteral("所有视频(*.3GP;")));
    return offered;
  });
  d.BtnAdd->click();
  // Warnings come in the order offered, one for each refused file.
  EXPECT_EQ(warnings, (QStringList{
                          "“" + Work("empty.mp4") + QStringLiteral("”是一个长度为0的空文件，不能对一个空文件进行加密。"),
                          "“" + Work("missing.mp4") + QStringLiteral("”是一个长度为0的空文件，不能对一个空文件进行加密。"),
                          "“" + Work("old[avi].quenl") + QStringLiteral("”已经是一个加密视频，不能再对其进行加密。"),
                      }));
  // The same file twice gives two rows with the same container path.
  EXPECT_EQ(Column(d, 0), (QStringList{Work("movie.mp4"), Work("movie.mp4")}));
  // The destination is the base name, the extension in brackets and ".quenl"; two rows for the
  // same source are not told apart.
  EXPECT_EQ(Column(d, 1), (QStringList{Work("movie[mp4].quenl"), Work("movie[mp4].quenl")}));
  EXPECT_EQ(Column(d, 2), (QStringList{"1,536 KB", "1,536 KB"}));
  EXPECT_EQ(Column(d, 3), (QStringList{"0%", "0%"}));
  // Only the alignment bit is compared, so the size column must be right-aligned.
  EXPECT_EQ(d.ListView1->topLevelItem(0)->textAlignment(2) & Qt::AlignRight, Qt::AlignRight);
  EXPECT_EQ(Buttons(d), "A-S-C");

  // Selecting enables Remove; removing every row leaves Start as it was.
  d.MnSelectAll->trigger();
  EXPECT_EQ(Buttons(d), "ARS-C");
  d.BtnRemove->click();
  EXPECT_EQ(d.ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(Buttons(d), "A-S-C");
  // Choosing nothing sets Start by the rows.
  offered.clear();
  // An empty choice sets Start by the row count again: with no rows it becomes disabled.
  d.BtnAdd->click();
  EXPECT_EQ(Buttons(d), "A---C");
}

TEST_F(BatchDialogsTest, NewFileNamesAvoidExistingFiles) {
  // The two names taken here make " #2" the first free suffix.
  apptest::WriteBytes(Work("movie[mp4].quenl"), "x");
  apptest::WriteBytes(Work("movie[mp4] #1.quenl"), "x");
  EXPECT_EQ(TFmEncrypt::GetNewFileName(Work("movie.mp4")), Work("movie[mp4] #2.quenl"));
  // A source with no extension gets empty brackets.
  EXPECT_EQ(TFmEncrypt::GetNewFileName(Work("clip")), Work("clip[].quenl"));

  apptest::MakeContainer(Work("movie.mp4"), Work("c[mp4].quenl"), u"PW");
  apptest::MakeContainer(Work("clip"), Work("clip[].quenl"), u"PW");
  TFmDecrypt d(nullptr);
  // This matches the key of both containers; the decrypted name joins the container's base with
  // the original name they carry, as in c[mp4]_movie.mp4.
  d.FDecryptPswdStr = "PW";
  EXPECT_EQ(d.GetNewFileName(Work("c[mp4].quenl")), Work("c[mp4]_movie.mp4"));
  apptest::WriteBytes(Work("c[mp4]_movie.mp4"), "x");
  // The suffix goes before the extension, or at the end when there is none.
  EXPECT_EQ(d.GetNewFileName(Work("c[mp4].quenl")), Work("c[mp4]_movie #1.mp4"));
  EXPECT_EQ(d.GetNewFileName(Work("clip[].quenl")), Work("clip[]_clip"));
  apptest::WriteBytes(Work("clip[]_clip"), "x");
  EXPECT_EQ(d.GetNewFileName(Work("clip[].quenl")), Work("clip[]_clip #1"));
}

TEST_F(BatchDialogsTest, EncryptBatchRunsEveryRowWithTheCapitalisedPassword) {
  QStringList sources;
  for (int i = 0; i < 3; ++i) {
    sources << Work(QString("v%1.mp4").arg(i));
    apptest::WriteBytes(sources.last(), apptest::Content(20000 + i * 777, i));
  }
  TFmEncrypt d(nullptr);
  d.AddFiles(sources);
  // The password is typed in lower case; the check further down opens each result with "MY PASS",
  // so the batch encrypts with it in capitals.
  AnswerSetPassword("my pass");
  QStringList statesWhileRunning;
  // itemChanged fires as progress cells update during the run, so the first entry records the
  // running state.
  QObject::connect(d.ListView1, &QTreeWidget::itemChanged, [&] { statesWhileRunning << Buttons(d); });
  d.BtnStart->click();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  ASSERT_FALSE(statesWhileRunning.isEmpty());
  EXPECT_EQ(statesWhileRunning.first(), "---T-");
  EXPECT_EQ(Column(d, 3), (QStringList{"100%", "100%", "100%"}));
  EXPECT_EQ(Buttons(d), "A-S-C");
  // The end is said once the buttons are idle again.
  EXPECT_EQ(informations, QStringList{QStringLiteral("视频加密完成：3 个文件。")});
  for (const QString& dest : Column(d, 1)) EXPECT_TRUE(quenlow::VerifyPassword(dest.toStdString(), u"MY PASS"));

  // A cancelled password dialog starts nothing.
  for (const QString& dest : Column(d, 1)) QFile::remove(dest);
  apptest::AnswerDialogs<quenlow::TFmSetPasword>([](quenlow::TFmSetPasword& p) {
    p.BtnCancel->click();
    return p.result();
  });
  statesWhileRunning.clear();
  d.BtnStart->click();
  // Not one cell changed, so no row was begun.
  EXPECT_TRUE(statesWhileRunning.isEmpty());
  EXPECT_FALSE(QFile::exists(Column(d, 1)[0]));
  EXPECT_EQ(Buttons(d), "A-S-C");
}

TEST_F(BatchDialogsTest, StopFromThePumpEndsTheCurrentRowAndSkipsTheRest) {
  QStringList sources;
  for (int i = 0; i < 3; ++i) {
    sources << Work(QString("v%1.mp4").arg(i));
    // At 1% per chunk, row 1 passes "10%" partway through.
    apptest::WriteBytes(sources.last(), apptest::Content(64000, i));  // 100 chunks each
  }
  TFmEncrypt d(nullptr);
  d.AddFiles(sources);
  AnswerSetPassword("k");
  bool queued = false;
  QObject::connect(d.ListView1, &QTreeWidget::itemChanged, [&](QTreeWidgetItem* row, int column) {
    // Once row 1 is under way, a click on Stop waits in the event queue for the engine's pump.
    if (!queued && column == 3 && d.ListView1->indexOfTopLevelItem(row) == 1 && row->text(3) == "10%") {
      queued = true;
      // The queued click is delivered only when the engine next processes events between chunks,
      // not from inside itemChanged; queued makes sure only one is sent.
      QMetaObject::invokeMethod(d.BtnStop, &QPushButton::click, Qt::QueuedConnection);
    }
  });
  d.BtnStart->click();
  ASSERT_TRUE(queued);
  const QStringList progress = Column(d, 3);
  // Row 0 completed, row 1 stopped partway and row 2 never started.
  EXPECT_EQ(progress[0], "100%");
  EXPECT_NE(progress[1], "100%");
  EXPECT_NE(progress[1], "0%");
  EXPECT_EQ(progress[2], "0%");
  const QStringList dests = Column(d, 1);
  // The stopped row is a shortened container with its trailer; the next row was never begun.
  EXPECT_TRUE(quenlow::IsEncryptVideoFile(dests[1].toStdString()));
  // The sources are the same size, so a shorter container means the stopped row holds fewer
  // chunks.
  EXPECT_LT(QFileInfo(dests[1]).size(), QFileInfo(dests[0]).size());
  EXPECT_FALSE(QFile::exists(dests[2]));
  EXPECT_EQ(Buttons(d), "A-S-C");
  EXPECT_TRUE(informations.isEmpty()) << "a stopped batch is not done";
}

TEST_F(BatchDialogsTest, AnEngineErrorIsShownAndLeavesTheRunningButtonsUntilStop) {
  apptest::WriteBytes(Work("v.mp4"), apptest::Content(5000));
  TFmEncrypt d(nullptr);
  d.AddFiles({Work("v.mp4")});
  // A folder at the destination path makes creating the file fail.
  QDir().mkpath(Work("v[mp4].quenl"));  // the destination cannot be created
  AnswerSetPassword("k");
  d.BtnStart->click();
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains("v[mp4].quenl")) << warnings[0].toStdString();
  // After the error only Stop is enabled, as while running.
  EXPECT_EQ(Buttons(d), "---T-");
  // The window stays while the batch counts as running.
  d.show();
  // Reject is ignored while the batch counts as running, so the window stays visible.
  d.reject();
  EXPECT_TRUE(d.isVisible());
  d.BtnStop->click();
  EXPECT_EQ(Buttons(d), "A-S-C");
  d.reject();
  EXPECT_FALSE(d.isVisible());
}

TEST_F(BatchDialogsTest, DecryptAddsEachContainerWithThePasswordThatOpensIt) {
  // Two containers share ONE and the third uses TWO, so a single answer should cover both of the
  // first two.
  apptest::MakeContainer(Work("a.mp4"), Work("a[mp4].quenl"), u"ONE", 3000);
  apptest::MakeContainer(Work("b.avi"), Work("b[avi].quenl"), u"ONE", 5000);
  apptest::MakeContainer(Work("c.mkv"), Work("c[mkv].quenl"), u"TWO", 7000);
  apptest::WriteBytes(Work("empty.quenl"), "");
  apptest::WriteBytes(Work("plain.quenl"), apptest::Content(900));
  TFmDecrypt d(nullptr);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("视频解密"));
  EXPECT_EQ(d.BtnStart->text(), QStringLiteral("开始解密"));
  EXPECT_EQ(d.ListView1->headerItem()->text(0), QStringLiteral("加密视频文件"));
  EXPECT_EQ(d.ListView1->headerItem()->text(3), QStringLiteral("解密进度"));

  QStringList prompted;
  apptest::AnswerDialogs<quenlow::TFmDecryptLogin>([&](quenlow::TFmDecryptLogin& login) {
    prompted << login.FVideoFileName;
    // Typed in lower case; the stored keys further down are capitals.
    QTest::keyClicks(login.LEditPswd, login.FVideoFileName.contains("c[mkv]") ? "two" : "one");
    login.BtnOk->click();
    return login.result();
  });
  quenlow::SetOpenFilesHook([&](QWidget*, const QStringList& filters, int, bool) {
    EXPECT_EQ(filters.first(), QStringLiteral("加密视频(*.quenl) (*.quenl *.QUENL)"));
    return QStringList{Work("empty.quenl"), Work("plain.quenl"), Work("a[mp4].quenl"), Work("b[avi].quenl"),
                       Work("c[mkv].quenl")};
  });
  d.BtnAdd->click();
  EXPECT_EQ(warnings, (QStringList{
                          "“" + Work("empty.quenl") + QStringLiteral("”是一个长度为0的空文件，不能对一个空文件进行解密。"),
                          "“" + Work("plain.quenl") + QStringLiteral("”不是一个加密视频，不能对其进行解密。"),
                      }));
  // b opens with the password given for a, so only a and c are asked about.
  EXPECT_EQ(prompted, (QStringList{Work("a[mp4].quenl"), Work("c[mkv].quenl")}));
  EXPECT_EQ(Column(d, 1), (QStringList{Work("a[mp4]_a.mp4"), Work("b[avi]_b.avi"), Work("c[mkv]_c.mkv")}));
  QStringList keys;
  for (int i = 0; i < 3; ++i) keys << TFmDecrypt::RowKeyText(d.ListView1->topLevelItem(i));
  EXPECT_EQ(keys, (QStringList{"ONE", "ONE", "TWO"}));
  EXPECT_EQ(Buttons(d), "A-S-C");

  // Each row is decrypted with the key it keeps, so no prompt appears.
  d.BtnStart->click();  // no password is asked now
  EXPECT_EQ(prompted.size(), 2);
  EXPECT_EQ(Column(d, 3), (QStringList{"100%", "100%", "100%"}));
  // Each output must equal its original source byte for byte.
  EXPECT_EQ(apptest::ReadBytes(Work("a[mp4]_a.mp4")), apptest::ReadBytes(Work("a.mp4")));
  EXPECT_EQ(apptest::ReadBytes(Work("b[avi]_b.avi")), apptest::ReadBytes(Work("b.avi")));
  EXPECT_EQ(apptest::ReadBytes(Work("c[mkv]_c.mkv")), apptest::ReadBytes(Work("c.mkv")));
  EXPECT_EQ(Buttons(d), "A-S-C");
}

TEST_F(BatchDialogsTest, CancellingThePromptDropsTheRestOfTheChoice) {
  QStringList containers;
  for (int i = 0; i < 5; ++i) {
    containers << Work(QString("m%1.quenl").arg(i));
    // Only m0 uses "A", so the prompt is shown again at m1.
    apptest::MakeContainer(Work(QString("m%1.mp4").arg(i)), containers.last(), i == 0 ? u"A" : u"B");
  }
  int asked = 0;
  apptest::AnswerDialogs<quenlow::TFmDecryptLogin>([&](quenlow::TFmDecryptLogin& login) {
    // The second prompt, for m1, is cancelled, and m1 through m4 are all dropped without further
    // prompts.
    if (++asked == 2) {
      login.BtnCancel->click();
    } else {
      QTest::keyClicks(login.LEditPswd, "a");
      login.BtnOk->click();
    }
    return login.result();
  });
  TFmDecrypt d(nullptr);
  d.AddFiles(containers);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Column(d, 0), QStringList{containers[0]});
  // The accepted password is kept in capitals.
  EXPECT_EQ(d.FDecryptPswdStr, "A");
}

}  // namespace

// Format 2 through the batch windows: the choice in the encryption window (remembered), its
// longer password kept as typed, decryption asking once for a series, and a damaged container
// failing its row with no output left while the others finish.
TEST_F(BatchDialogsTest, Format2EncryptsAndDecryptsAndADamagedRowFails) {
  namespace f2 = quenlow::f2;
  // Spaces, mixed case, ß and Chinese check that format 2 keeps the password exactly as typed.
  const QString password = QStringLiteral("Ein langes Passwort mit Groß 密码");
  QStringList sources;
  for (int i = 0; i < 2; ++i) {
    sources << Work(QString("v%1.mp4").arg(i));
    apptest::WriteBytes(sources.last(), apptest::Content(70000 + i * 777, i));
  }
  {
    TFmEncrypt e(nullptr);
    EXPECT_EQ(e.CBoxFormat->currentText(), QStringLiteral("兼容格式（默认）"));
    // Index 1 selects format 2; index 0 is the default shown above.
    e.CBoxFormat->setCurrentIndex(1);
    EXPECT_EQ(e.CBoxFormat->currentText(), QStringLiteral("强加密格式（仅本程序 1.1 及以后可播放）"));
    e.AddFiles(sources);
    apptest::AnswerDialogs<quenlow::TFmSetPasword>([&](quenlow::TFmSetPasword& p) {
      // insert is used because keyClicks cannot type these characters.
      p.LEdit1->insert(password);  // typed text beyond ASCII: inserted as an input method would
      p.LEdit2->insert(password);
      p.BtnOk->click();
      return p.result();
    });
    e.BtnStart->click();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    EXPECT_EQ(Column(e, 3), (QStringList{"100%", "100%"}));
  }
  // A new window reports format 2 as its choice.
  EXPECT_EQ(TFmEncrypt(nullptr).Format(), 2) << "the choice is remembered";
  const QStringList boxes{Work("v0[mp4].quenl"), Work("v1[mp4].quenl")};
  for (const QString& box : boxes) {
    ASSERT_TRUE(f2::IsFormat2File(box.toStdString()));
    auto r = f2::Reader::ForFile(box.toStdString());
    EXPECT_TRUE(r->Unlock(password.toStdString())) << "the password as typed, case kept";
  }

  // A third container, damaged in its second chunk (fast parameters: the test needs no slow hash).
  apptest::WriteBytes(Work("v2.mp4"), apptest::Content(200000, 9));
  // A host that reports no progress and never asks to stop.
  struct : quenlow::ICryptHost {
    std::string ProgressText(int) override { return {}; }
    void SetProgressText(int, const std::string&) override {}
    bool StopRequested() override { return false; }
    void ProcessMessages() override {}
  } host;
  f2::EncryptFile(Work("v2.mp4").toStdString(), Work("v2[mp4].quenl").toStdString(), password.toStdString(),
                  f2::KdfParams{1, 8}, 0, host);
  QByteArray bad = apptest::ReadBytes(Work("v2[mp4].quenl"));
  // 200000 bytes make three full 65536-byte chunks plus 3392 bytes; each chunk carries a tag, and
  // the body starts at kBodyStart.
  ASSERT_EQ(bad.size(), f2::kBodyStart + 3 * (f2::kChunkSize + f2::kTagSize) + (200000 - 3 * 65536) + f2::kTagSize);
  // One bit is flipped ten bytes into the second chunk, past the first chunk and its tag, so that
  // chunk's check fails.
  bad[static_cast<qsizetype>(f2::kBodyStart + f2::kChunkSize + f2::kTagSize + 10)] ^= 1;
  apptest::WriteBytes(Work("v2[mp4].quenl"), bad);

  TFmDecrypt d(nullptr);
  int prompts = 0;
  apptest::AnswerDialogs<quenlow::TFmDecryptLogin>([&](quenlow::TFmDecryptLogin& login) {
    ++prompts;
    // The lower-case try is refused and the dialog stays open, so a second OK with the exact
    // password closes it.
    login.LEditPswd->insert(password.toLower());  // case counts: refused
    login.BtnOk->click();
    login.LEditPswd->clear();
    login.LEditPswd->insert(password);
    login.BtnOk->click();
    return login.result();
  });
  d.AddFiles({boxes[0], boxes[1], Work("v2[mp4].quenl")});
  EXPECT_EQ(prompts, 1) << "the password that opened the first opens the others";
  // The one warning comes from the refused lower-case try.
  EXPECT_EQ(warnings, QStringList{QStringLiteral("密码不正确，请重新输入。")});
  EXPECT_EQ(Column(d, 1), (QStringList{Work("v0[mp4]_v0.mp4"), Work("v1[mp4]_v1.mp4"), Work("v2[mp4]_v2.mp4")}));
  d.BtnStart->click();
  // The damaged row shows "文件已损坏" (file damaged) in its progress cell, while the other two rows
  // finish.
  EXPECT_EQ(Column(d, 3), (QStringList{"100%", "100%", QStringLiteral("文件已损坏")}));
  EXPECT_EQ(apptest::ReadBytes(Work("v0[mp4]_v0.mp4")), apptest::ReadBytes(sources[0]));
  EXPECT_EQ(apptest::ReadBytes(Work("v1[mp4]_v1.mp4")), apptest::ReadBytes(sources[1]));
  // The damaged row's output must not remain after the failure.
  EXPECT_FALSE(QFile::exists(Work("v2[mp4]_v2.mp4"))) << "the partial output is removed";
  EXPECT_EQ(Buttons(d), "A-S-C");
}
