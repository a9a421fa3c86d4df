// The log sink: line assembly, repeat counting, byte mapping, level filtering, long messages and
// delivery on the main thread.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "media_env.h"
#include "mediart/ff_stubs.h"
#include "mediart/ffstub.h"
#include "mediart/loghook.h"
#include "mediart/myutils.h"
#include "mediart/strconv.h"

namespace {

using quenlow::TLogLevel;
using qtest::LogRecorder;

// A reporting object as the library sees one: its first field points to its class record, and
// the class tells where its parent context is.
struct Reporter {
  const AVClass* cls;
  void* parent;
};

const char* ReporterName(void*) { return "tester"; }
const char* ParentName(void*) { return "owner"; }

const AVClass kParentClass = {"owner", ParentName, nullptr, LIBAVUTIL_VERSION_INT};
// Zero-initialised, so every class field not set below stays null or zero, including the category
// hooks.
AVClass MakeReporterClass() {
  AVClass c{};
  c.class_name = "tester";
  c.item_name = ReporterName;
  c.version = LIBAVUTIL_VERSION_INT;
  // The library finds the parent pointer at this byte offset inside the reporting object; on a
  // 64-bit build that is 8, right after cls. kParentClass leaves it zero, so the prefix chain
  // stops at the parent.
  c.parent_log_context_offset = offsetof(Reporter, parent);
  return c;
}
const AVClass kReporterClass = MakeReporterClass();

// Kernel thread id, the value the sink stores in ThreadID for lines logged on the calling thread.
uint32_t Tid() { return static_cast<uint32_t>(::gettid()); }

// Each range of library numbers maps down to the named level at or below it: 20 lies between error
// (16) and warning (24) and gives llError; anything under -7 is llQuiet, and 56 above debug still
// gives llDebug.
TEST(LogLevels, LibraryLevelMapping) {
  struct Case {
    int n;
    TLogLevel level;
  };
  const Case cases[] = {{-100, TLogLevel::llQuiet}, {-8, TLogLevel::llQuiet},
                        {-7, TLogLevel::llPanic},   {7, TLogLevel::llPanic},
                        {8, TLogLevel::llFatal},    {16, TLogLevel::llError},
                        {20, TLogLevel::llError},   {24, TLogLevel::llWarning},
                        {32, TLogLevel::llInfo},    {48, TLogLevel::llDebug},
                        {56, TLogLevel::llDebug}};
  for (const Case& c : cases) EXPECT_EQ(quenlow::IntToLogLevel(c.n), c.level) << c.n;
  EXPECT_EQ(quenlow::LogLevelToInt(TLogLevel::llQuiet), -8);
  EXPECT_EQ(quenlow::LogLevelToInt(TLogLevel::llDebug), 48);
}

// The callback was installed by the loader before any test ran. The trailing newline is cut off,
// and the logger itself is the sender of library lines.
TEST(LogSink, LoaderInstalledTheCallback) {
  LogRecorder rec;
  ff::av_log(nullptr, AV_LOG_INFO, "hello from the library\n");
  const auto lines = rec.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Msg, "hello from the library");
  EXPECT_EQ(lines[0].Sender, &rec.Logger());
  EXPECT_EQ(lines[0].ThreadID, Tid());
  EXPECT_EQ(lines[0].Level, TLogLevel::llInfo);
}

// A prefix is taken only when a call starts a new line. So "third", begun in the middle of a call,
// and "y" carry none, while "x" opens a call and gets both parts.
TEST(LogSink, LinesAssembleAcrossCallsWithOnePrefix) {
  LogRecorder rec;
  Reporter parent{&kParentClass, nullptr};
  Reporter r{&kReporterClass, &parent};
  const std::string prefix = quenlow::Format("[owner @ %p] [tester @ %p]",
                                             static_cast<void*>(&parent), static_cast<void*>(&r));

  ff::av_log(&r, AV_LOG_INFO, "first part, ");
  // Text without a newline stays buffered and reaches no handler.
  EXPECT_TRUE(rec.Lines().empty());
  ff::av_log(&r, AV_LOG_INFO, "second part\nthird");
  ff::av_log(&r, AV_LOG_INFO, " ends\n");
  ff::av_log(&r, AV_LOG_INFO, "x\ny\n");
  const std::vector<std::string> want = {prefix + "first part, second part", "third ends",
                                         prefix + "x", "y"};
  EXPECT_EQ(rec.Texts(), want);

  // Without a parent (or without a class record) the prefix has fewer parts.
  r.parent = nullptr;
  ff::av_log(&r, AV_LOG_INFO, "alone\n");
  // A null class record gives no prefix at all, not even the item name.
  Reporter bare{nullptr, nullptr};
  ff::av_log(&bare, AV_LOG_INFO, "bare\n");
  const auto texts = rec.Texts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[4], quenlow::Format("[tester @ %p]alone", static_cast<void*>(&r)));
  EXPECT_EQ(texts[5], "bare");
}

// The step handshake interleaves the calls: the worker's unfinished "worker one " must not absorb
// the main thread's text, because each thread has its own line buffer. The main line finishes
// first, so it is delivered first.
TEST(LogSink, ThreadsAssembleTheirOwnLines) {
  LogRecorder rec;
  std::atomic<int> step{0};
  uint32_t workerTid = 0;
  std::thread worker([&] {
    workerTid = Tid();
    ff::av_log(nullptr, AV_LOG_INFO, "worker one ");
    step = 1;
    while (step != 2) std::this_thread::yield();
    ff::av_log(nullptr, AV_LOG_INFO, "worker two\n");
  });
  while (step != 1) std::this_thread::yield();
  ff::av_log(nullptr, AV_LOG_INFO, "main one ");
  ff::av_log(nullptr, AV_LOG_INFO, "main two\n");
  step = 2;
  worker.join();

  const auto lines = rec.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Msg, "main one main two");
  EXPECT_EQ(lines[0].ThreadID, Tid());
  EXPECT_EQ(lines[1].Msg, "worker one worker two");
  EXPECT_EQ(lines[1].ThreadID, workerTid);
}

TEST(LogSink, RepeatedLinesAreCounted) {
  struct Case {
    int repeats;
    std::vector<std::string> want;
  };
  // The first copy is shown and later copies are held back. When a different line arrives, a
  // summary is emitted only if at least two copies were held: one repeat (case 2) is dropped
  // without one, and three copies give "repeated 2 times".
  const Case cases[] = {
      {1, {"same", "other"}},
      {2, {"same", "other"}},
      {3, {"same", "    Last message repeated 2 times", "other"}},
      {5, {"same", "    Last message repeated 4 times", "other"}},
  };
  for (const Case& c : cases) {
    LogRecorder rec;
    for (int i = 0; i < c.repeats; ++i) ff::av_log(nullptr, AV_LOG_WARNING, "same\n");
    ff::av_log(nullptr, AV_LOG_WARNING, "other\n");
    EXPECT_EQ(rec.Texts(), c.want) << c.repeats << " repeats";
    for (const auto& l : rec.Lines()) EXPECT_EQ(l.Level, TLogLevel::llWarning);
  }
}

// Only finished lines are compared for repeats, so three partial "tick " calls build one line
// rather than one line and two counted copies.
TEST(LogSink, UnfinishedTextIsNeverCountedAsARepeat) {
  LogRecorder rec;
  for (int i = 0; i < 3; ++i) ff::av_log(nullptr, AV_LOG_INFO, "tick ");
  ff::av_log(nullptr, AV_LOG_INFO, "\n");
  EXPECT_EQ(rec.Texts(), std::vector<std::string>{"tick tick tick "});
}

// Each byte is read as the character with the same code and stored as UTF-8: 0xE9 becomes é and
// 0xFF becomes ÿ, while 0x7F passes unchanged.
TEST(LogSink, BytesMapToCharactersOfTheSameCode) {
  LogRecorder rec;
  ff::av_log(nullptr, AV_LOG_INFO, "caf\xE9 \x7F\xFF\n");
  EXPECT_EQ(rec.Texts(), std::vector<std::string>{"caf\u00E9 \x7F\u00FF"});
}

TEST(LogSink, LongMessagesArriveWhole) {
  Reporter r{&kReporterClass, nullptr};
  const std::string prefix = quenlow::Format("[tester @ %p]", static_cast<void*>(&r));
  // Around the stack buffer (2048), the first heap size (4096) and its growth steps.
  for (size_t len : {2046u, 2047u, 2048u, 2049u, 4095u, 4096u, 5000u, 6144u, 20000u}) {
    for (bool withPrefix : {false, true}) {
      LogRecorder rec;
      std::string body(len, 'x');
      // A letter every 97 bytes makes a lost or doubled chunk at a buffer boundary change the
      // text, which a run of plain 'x' would hide.
      for (size_t i = 0; i < len; i += 97) body[i] = static_cast<char>('a' + i % 26);
      ff::av_log(withPrefix ? &r : nullptr, AV_LOG_INFO, "%s\n", body.c_str());
      const auto texts = rec.Texts();
      ASSERT_EQ(texts.size(), 1u) << len;
      EXPECT_EQ(texts[0], (withPrefix ? prefix : std::string()) + body) << len;
    }
  }
}

TEST(LogSink, LevelFiltersLibraryAndOwnMessages) {
  LogRecorder rec;
  // Setting the logger's level also sets the library's numeric level, 16 for llError, so both
  // kinds of message are filtered at one threshold.
  rec.Logger().SetLogLevel(TLogLevel::llError);
  EXPECT_EQ(quenlow::AVLogLevel(), 16);
  EXPECT_EQ(ff::av_log_get_level(), 16);

  ff::av_log(nullptr, AV_LOG_WARNING, "library warning\n");
  ff::av_log(nullptr, AV_LOG_ERROR, "library error\n");
  rec.Logger().Log(nullptr, TLogLevel::llWarning, "own warning");
  rec.Logger().Log(nullptr, TLogLevel::llError, "own error");
  // A colour tint in the level's high byte does not change the level.
  ff::av_log(nullptr, AV_LOG_WARNING | (3 << 8), "tinted warning\n");
  ff::av_log(nullptr, AV_LOG_ERROR | (3 << 8), "tinted error\n");
  const std::vector<std::string> want = {"library error", "own error", "tinted error"};
  EXPECT_EQ(rec.Texts(), want);
}

TEST(LogSink, OwnMessagesCarrySenderThreadAndFormat) {
  LogRecorder rec;
  int sender = 0;
  // Formatted printf-style, so %% yields a single % in the message.
  rec.Logger().LogFmt(&sender, TLogLevel::llInfo, "%s #%d 100%%", "item", 7);
  // The runtime's own diagnostics (lock manager, loader) reach the logger too.
  quenlow::RuntimeLog(&sender, TLogLevel::llError, "[lock manager] error, mutex not available.");
  quenlow::RuntimeLog(&sender, TLogLevel::llDebug, "dropped: above the level");
  const auto lines = rec.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Sender, &sender);
  EXPECT_EQ(lines[0].ThreadID, Tid());
  EXPECT_EQ(lines[0].Level, TLogLevel::llInfo);
  EXPECT_EQ(lines[0].Msg, "item #7 100%");
  EXPECT_EQ(lines[1].Msg, "[lock manager] error, mutex not available.");
  // LastLogInfo keeps the last delivered line, the error, not the debug message that the level
  // dropped.
  EXPECT_EQ(rec.Logger().LastLogInfo().LogMsg, lines[1].Msg);
}

TEST(LogSink, OptLogLevel) {
  struct Case {
    const char* arg;
    TLogLevel level;
    int avLevel;
  };
  // Names match in any case. Numbers may carry a sign and map like IntToLogLevel, so "20" gives
  // error (16), "-20" gives quiet, and "+40" gives verbose.
  const Case cases[] = {{"Debug", TLogLevel::llDebug, 48}, {"20", TLogLevel::llError, 16},
                        {"QUIET", TLogLevel::llQuiet, -8}, {"warning", TLogLevel::llWarning, 24},
                        {"-20", TLogLevel::llQuiet, -8},   {"+40", TLogLevel::llVerbose, 40}};
  LogRecorder rec;
  for (const Case& c : cases) {
    rec.Logger().OptLogLevel(c.arg);
    EXPECT_EQ(rec.Logger().LogLevel(), c.level) << c.arg;
    EXPECT_EQ(quenlow::AVLogLevel(), c.avLevel) << c.arg;
    EXPECT_EQ(ff::av_log_get_level(), c.avLevel) << c.arg;
  }
  // Each bad argument below must then leave llInfo in place.
  rec.Logger().OptLogLevel("info");
  // Unknown names, an empty string, spaces, doubled signs and values out of integer range all
  // raise EConvertError.
  for (const char* bad : {"loud", "", "12x", " 12", "+-3", "99999999999"}) {
    try {
      rec.Logger().OptLogLevel(bad);
      ADD_FAILURE() << "no error for '" << bad << "'";
    } catch (const quenlow::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
    }
    EXPECT_EQ(rec.Logger().LogLevel(), TLogLevel::llInfo) << bad;
  }
}

TEST(LogSink, OneLoggerAtATime) {
  // After the current logger is finalised, FFLogger() creates one on demand, flagged AutoCreated.
  quenlow::FFLogFinalize();
  quenlow::TFFLogger& autoLogger = quenlow::FFLogger();
  EXPECT_TRUE(autoLogger.AutoCreated());
  EXPECT_EQ(&quenlow::FFLogger(), &autoLogger);

  // A placed logger replaces the auto-created one; a second one is refused.
  quenlow::TFFLogger placed;
  EXPECT_FALSE(placed.AutoCreated());
  EXPECT_EQ(quenlow::CurrentFFLogger(), &placed);
  EXPECT_EQ(&quenlow::FFLogger(), &placed);
  try {
    quenlow::TFFLogger second;
    ADD_FAILURE() << "second logger created";
  } catch (const quenlow::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Allow creating only one instance of TFFLogger."),
              std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Src/FFLog"), std::string::npos);
  }
  EXPECT_EQ(quenlow::CurrentFFLogger(), &placed);
}

TEST(LogSink, InstallingTheCallbackNeedsBothEntryPoints) {
  LogRecorder rec;
  rec.Logger().InstallAVLogCallback();  // bound: installs
  ff::av_log(nullptr, AV_LOG_INFO, "installed\n");
  ASSERT_EQ(rec.Texts(), std::vector<std::string>{"installed"});

  // Each pointer is put back so that later tests find the entry points bound. Losing either one
  // makes the install raise.
  const auto setLevel = ff::av_log_set_level;
  ff::av_log_set_level = nullptr;
  EXPECT_THROW(rec.Logger().InstallAVLogCallback(), quenlow::EAssertionFailed);
  ff::av_log_set_level = setLevel;
  const auto setCallback = ff::av_log_set_callback;
  ff::av_log_set_callback = nullptr;
  EXPECT_THROW(rec.Logger().InstallAVLogCallback(), quenlow::EAssertionFailed);
  ff::av_log_set_callback = setCallback;
}

// A worker's line is handed to the main thread while the worker waits; the main thread logs
// through the library at that very moment. Delivering while the callback's lock is held would
// leave both waiting for each other.
TEST(LogSink, MainThreadDeliveryWhileTheMainThreadLogs) {
  ASSERT_TRUE(quenlow::IsMainThread());
  // true asks the logger to run its handler on the main thread; lines from other threads are
  // queued for it.
  LogRecorder rec(/*AInMainThread=*/true);
  std::atomic<bool> queued{false};
  // The hook fires when a worker's line is queued for the main thread.
  quenlow::SetSynchronizeWakeHook([&] { queued = true; });

  uint32_t workerTid = 0;
  std::thread worker([&] {
    workerTid = Tid();
    ff::av_log(nullptr, AV_LOG_INFO, "from the worker\n");
  });
  while (!queued) std::this_thread::yield();  // the worker now waits for the main thread
  ff::av_log(nullptr, AV_LOG_INFO, "from the main thread\n");
  while (rec.Lines().size() < 2) quenlow::CheckSynchronize(50);
  worker.join();
  quenlow::SetSynchronizeWakeHook(nullptr);

  const auto lines = rec.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The main thread's own line comes first, since the worker's line is only handed over when the
  // main thread pumps.
  EXPECT_EQ(lines[0].Msg, "from the main thread");
  EXPECT_EQ(lines[0].ThreadID, Tid());
  EXPECT_EQ(lines[1].Msg, "from the worker");
  EXPECT_EQ(lines[1].ThreadID, workerTid);
  // Both handlers run on the main thread, the worker's included.
  for (const auto& l : lines) EXPECT_TRUE(l.OnMainThread) << l.Msg;
}

TEST(LogSink, HandlerOnTheReportingThreadWhenAsked) {
  // With false the handler runs on whichever thread logged the line, here the worker.
  LogRecorder rec(/*AInMainThread=*/false);
  std::thread worker([] { ff::av_log(nullptr, AV_LOG_INFO, "direct\n"); });
  worker.join();
  const auto lines = rec.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].OnMainThread);
}

}  // namespace
