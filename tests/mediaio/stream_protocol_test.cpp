// The "stream" protocol and the event stream: URL parsing, the open/read/write/seek/close
// results, the size query, and where the handlers run.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "mediaio/event_stream_adapter.h"
#include "mediaio/stream_protocol.h"
#include "mediaio_test_util.h"

using namespace quenlow;

namespace {

// One call that a seek handler received, as offset and origin; the defaulted equality lets a whole
// recorded list be compared with an expected vector in one EXPECT_EQ.
struct TSeekCall {
  int64_t Offset;
  TStreamOrigin Origin;
  bool operator==(const TSeekCall&) const = default;
};

// An event stream that records what its handlers receive.
struct TRecordingStream {
  // The event stream under test; its Id() is the number that URL() puts after "stream:", so each
  // TRecordingStream is reachable under its own URL.
  TCustomEventStream Stream;
  // Returned by the OnOpen handler; setting it to false makes stream_open answer -1 after the
  // handler has run once.
  bool Accept = true;
  int Opens = 0, Closes = 0;
  std::string PrivateData;
  std::vector<TSeekCall> Seeks;
  // The answers the seek handler gives: a soCurrent seek adds the offset to Position and a soEnd
  // seek adds it to End, so a seek of 7 gives 47 or 1007, and a size query reports 1000.
  int64_t Position = 40, End = 1000;

  // Handlers run on the calling thread here, so these tests can call stream_open and the rest
  // directly, with no RunOnWorker loop to serve them.
  TRecordingStream() {
    Stream.SetTriggerEventInMainThread(false);
    // Counts opens and keeps the private data, the text after the identifier, so the tests can
    // compare it with what the stream itself stores.
    Stream.SetOnOpen([this](TCustomEventStream*, TURLContext*, const std::string& data, int32_t) {
      ++Opens;
      PrivateData = data;
      return Accept;
    });
    Stream.SetOnClose([this](TCustomEventStream*) { ++Closes; });
    // Fills all requested bytes with 'r' and claims the full count, so a test sees from buf[0]
    // whether the handler was reached.
    Stream.SetOnRead([](TCustomEventStream*, void* buf, int32_t count) {
      std::memset(buf, 'r', static_cast<size_t>(count));
      return count;
    });
    Stream.SetOnWrite([](TCustomEventStream*, const void*, int32_t count) { return count; });
    // Logs every call before answering, so tests can check both how many seeks a protocol call
    // made and which origins it used.
    Stream.SetOnSeek([this](TCustomEventStream*, int64_t offset, TStreamOrigin origin) {
      Seeks.push_back({offset, origin});
      if (origin == TStreamOrigin::soEnd) return End + offset;
      if (origin == TStreamOrigin::soCurrent) return Position + offset;
      return offset;
    });
  }
  // The default tail ":" gives "stream:<id>:", an open with empty private data; other tails test
  // how the URL is split.
  std::string URL(const std::string& tail = ":") const {
    return "stream:" + std::to_string(Stream.Id()) + tail;
  }
};

}  // namespace

// Each case builds a fresh stream and handle, so counts and stored state start from zero every
// time.
TEST(StreamProtocolOpen, UrlShapes) {
  struct TCase {
    const char* Tail;  // after "stream:" + the identifier
    int Result;
    const char* PrivateData;
  } cases[] = {
      {":", 0, ""},
      {":key=1", 0, "key=1"},
      {"", 0, ""},                  // no closing colon
      {":a:b", 0, "a:b"},           // everything after the second colon
      {":key=1 \t\n", 0, "key=1"},  // surrounding white space is trimmed
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tail);
    TRecordingStream rec;
    TURLContext h;
    // Two leading spaces test that white space before the scheme is trimmed as well as white space
    // after the private data.
    const std::string url = "  " + rec.URL(c.Tail);
    ASSERT_EQ(stream_open(&h, url.c_str(), AVIO_FLAG_READ), c.Result);
    EXPECT_EQ(rec.Opens, 1);
    EXPECT_EQ(rec.PrivateData, c.PrivateData);
    EXPECT_EQ(rec.Stream.PrivateData(), c.PrivateData);
    EXPECT_TRUE(rec.Stream.Opened());
    EXPECT_EQ(rec.Stream.URLContext(), &h);
    EXPECT_EQ(rec.Stream.Flags(), AVIO_FLAG_READ);
    // priv_data holds the TStreamContext that ties the handle to the stream; later read, seek and
    // close calls go through it.
    auto* ctx = static_cast<TStreamContext*>(h.priv_data);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->Context, &h);
    EXPECT_EQ(ctx->Stream, &rec.Stream);
    // Closing both returns 0 and marks the stream closed, and OnClose runs exactly once.
    EXPECT_EQ(stream_close(&h), 0);
    EXPECT_FALSE(rec.Stream.Opened());
    EXPECT_EQ(rec.Closes, 1);
  }
}

TEST(StreamProtocolOpen, NumbersThatNameNoStreamFail) {
  TRecordingStream rec;  // a live stream, so a wrong parse could reach it
  const std::string id = std::to_string(rec.Stream.Id());
  // Unknown numbers and texts that are not a number at all are both refused with -1.
  const std::string cases[] = {
      "stream:0:", "stream:-" + id + ":", "stream:2147483647:",  // never handed out here
      "stream:abc:", "stream:" + id + "x:", "stream:0x" + id + ":", "stream::", "stream",
      "stream:99999999999:",  // beyond 32 bits
  };
  // Every refused URL leaves priv_data null, so nothing has to be freed after a failed open.
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    TURLContext h;
    EXPECT_EQ(stream_open(&h, url.c_str(), AVIO_FLAG_READ), -1);
    EXPECT_EQ(h.priv_data, nullptr);
  }
  // No bad URL reached the live stream's OnOpen, including the negated and hexadecimal forms of
  // its own number.
  EXPECT_EQ(rec.Opens, 0);
  // The same stream opens under its own number.
  TURLContext h;
  // A leading plus sign is accepted, so "stream:+<id>:" names the same stream as "stream:<id>:".
  ASSERT_EQ(stream_open(&h, ("stream:+" + id + ":").c_str(), AVIO_FLAG_READ), 0);
  EXPECT_EQ(rec.Opens, 1);
  stream_close(&h);
}

// OnOpen runs once and returns false; the open then fails with -1, leaves no context and leaves
// the stream closed.
TEST(StreamProtocolOpen, RefusedOpenAllocatesNothing) {
  TRecordingStream rec;
  rec.Accept = false;
  TURLContext h;
  EXPECT_EQ(stream_open(&h, rec.URL().c_str(), AVIO_FLAG_READ), -1);
  EXPECT_EQ(rec.Opens, 1);
  EXPECT_EQ(h.priv_data, nullptr);
  EXPECT_FALSE(rec.Stream.Opened());
}

// The stream's destructor removes its number from the table, so the same URL fails with -1 after
// the scope ends.
TEST(StreamProtocolOpen, DestroyedStreamNoLongerOpens) {
  std::string url;
  {
    TRecordingStream rec;
    url = rec.URL();
    TURLContext h;
    ASSERT_EQ(stream_open(&h, url.c_str(), AVIO_FLAG_READ), 0);
    stream_close(&h);
  }
  TURLContext h;
  EXPECT_EQ(stream_open(&h, url.c_str(), AVIO_FLAG_READ), -1);
}

// A size query is served as three handler seeks: 0 from soCurrent reads the current position (40),
// 0 from soEnd gives the size (1000), which is returned, and 40 from soBeginning restores the
// position.
TEST(StreamProtocolIO, SizeQueryIsThreeSeeks) {
  TRecordingStream rec;
  TURLContext h;
  ASSERT_EQ(stream_open(&h, rec.URL().c_str(), AVIO_FLAG_READ), 0);
  EXPECT_EQ(stream_seek(&h, 0, AVSEEK_SIZE), 1000);
  const std::vector<TSeekCall> expected = {{0, TStreamOrigin::soCurrent},
                                           {0, TStreamOrigin::soEnd},
                                           {40, TStreamOrigin::soBeginning}};
  EXPECT_EQ(rec.Seeks, expected);
  stream_close(&h);
}

// SEEK_SET, SEEK_CUR and SEEK_END map to the three origins; the AVSEEK_FORCE bit is dropped, and
// an unknown whence value 3 returns -1 without calling the handler.
TEST(StreamProtocolIO, WhenceMapsToOrigin) {
  struct TCase {
    int Whence;
    int64_t Result;
    std::vector<TSeekCall> Calls;
  } cases[] = {
      {SEEK_SET, 7, {{7, TStreamOrigin::soBeginning}}},
      {SEEK_CUR, 47, {{7, TStreamOrigin::soCurrent}}},
      {SEEK_END, 1007, {{7, TStreamOrigin::soEnd}}},
      {SEEK_CUR | AVSEEK_FORCE, 47, {{7, TStreamOrigin::soCurrent}}},
      {3, -1, {}},  // no such origin: refused before the handler
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Whence);
    TRecordingStream rec;
    TURLContext h;
    ASSERT_EQ(stream_open(&h, rec.URL().c_str(), AVIO_FLAG_READ), 0);
    EXPECT_EQ(stream_seek(&h, 7, c.Whence), c.Result);
    EXPECT_EQ(rec.Seeks, c.Calls);
    stream_close(&h);
  }
}

// The open succeeds for every case, but read and write access follow the exact flag value: any
// extra bit such as NONBLOCK or DIRECT denies both.
TEST(StreamProtocolIO, OpenFlagsGateReadAndWrite) {
  struct TCase {
    int Flags;
    bool CanRead, CanWrite;
  } cases[] = {
      {AVIO_FLAG_READ, true, false},
      {AVIO_FLAG_WRITE, false, true},
      {AVIO_FLAG_READ_WRITE, true, true},
      // Only the plain read, write and read-write opens give access.
      {AVIO_FLAG_READ | AVIO_FLAG_NONBLOCK, false, false},
      {AVIO_FLAG_READ_WRITE | AVIO_FLAG_DIRECT, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Flags);
    TRecordingStream rec;
    TURLContext h;
    ASSERT_EQ(stream_open(&h, rec.URL().c_str(), c.Flags), 0);
    unsigned char buf[8] = {};
    EXPECT_EQ(stream_read(&h, buf, 8), c.CanRead ? 8 : -1);
    // buf[0] stays 0 when the read is refused, which shows that the handler was never called.
    EXPECT_EQ(buf[0], c.CanRead ? 'r' : 0);
    EXPECT_EQ(stream_write(&h, buf, 5), c.CanWrite ? 5 : -1);
    stream_close(&h);
  }
}

// A stream with no handlers: the open is accepted because there is no OnOpen to refuse it, while
// every other operation except close returns -1.
TEST(StreamProtocolIO, MissingHandlers) {
  TCustomEventStream stream;  // no handler at all
  TURLContext h;
  // MakeStreamURL builds the "stream:" URL from the stream's number.
  const std::string url = MakeStreamURL(stream);
  ASSERT_EQ(stream_open(&h, url.c_str(), AVIO_FLAG_READ_WRITE), 0);  // no OnOpen: accepted
  EXPECT_TRUE(stream.Opened());
  unsigned char buf[4];
  EXPECT_EQ(stream_read(&h, buf, 4), -1);
  EXPECT_EQ(stream_write(&h, buf, 4), -1);
  EXPECT_EQ(stream_seek(&h, 0, SEEK_SET), -1);
  EXPECT_EQ(stream_seek(&h, 0, AVSEEK_SIZE), -1);
  EXPECT_EQ(stream_close(&h), 0);
  EXPECT_FALSE(stream.Opened());
}

// Exceptions from handlers become -1 results of that call; a throwing OnClose still counts, the
// close still returns 0 and the handle is still cleared.
TEST(StreamProtocolIO, ThrowingHandlersFailTheCallOnly) {
  TRecordingStream rec;
  rec.Stream.SetOnRead([](TCustomEventStream*, void*, int32_t) -> int32_t {
    throw std::runtime_error("read failed");
  });
  rec.Stream.SetOnSeek([](TCustomEventStream*, int64_t, TStreamOrigin) -> int64_t {
    throw std::runtime_error("seek failed");
  });
  int closes = 0;
  rec.Stream.SetOnClose([&](TCustomEventStream*) {
    ++closes;
    throw std::runtime_error("close failed");
  });
  TURLContext h;
  ASSERT_EQ(stream_open(&h, rec.URL().c_str(), AVIO_FLAG_READ), 0);
  unsigned char buf[4];
  EXPECT_EQ(stream_read(&h, buf, 4), -1);
  EXPECT_EQ(stream_seek(&h, 0, SEEK_SET), -1);
  EXPECT_EQ(stream_close(&h), 0);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(rec.Stream.Opened());
  EXPECT_EQ(h.priv_data, nullptr);

  // The same handle is reused after close; a throwing OnOpen fails the open with -1 and allocates
  // no context.
  rec.Stream.SetOnOpen([](TCustomEventStream*, TURLContext*, const std::string&, int32_t) -> bool {
    throw std::runtime_error("cannot open file");
  });
  EXPECT_EQ(stream_open(&h, rec.URL().c_str(), AVIO_FLAG_READ), -1);
  EXPECT_EQ(h.priv_data, nullptr);
}

// A plain TProtocolStream with no handlers: stream_read and stream_seek reach its Read and Seek,
// and stream_close neither destroys it nor removes it from the table.
TEST(StreamProtocolIO, PlainStreamObjectIsReadDirectlyAndSurvivesClose) {
  iotest::TMemoryProtocolStream plain({'a', 'b', 'c', 'd', 'e'});
  TURLContext h;
  const std::string url = MakeStreamURL(plain);
  ASSERT_EQ(stream_open(&h, url.c_str(), AVIO_FLAG_READ), 0);
  // After seeking to 1, a read of 8 gets only the 4 remaining bytes "bcde", and the next read gets
  // 0 at the end.
  EXPECT_EQ(stream_seek(&h, 1, SEEK_SET), 1);
  unsigned char buf[8] = {};
  EXPECT_EQ(stream_read(&h, buf, 8), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "bcde");
  EXPECT_EQ(stream_read(&h, buf, 8), 0);
  // The size comes from the memory stream's soEnd seek over its 5 bytes.
  EXPECT_EQ(stream_seek(&h, 0, AVSEEK_SIZE), 5);
  EXPECT_EQ(stream_close(&h), 0);
  // Still alive, still registered, still usable.
  EXPECT_EQ(FindProtocolStream(plain.Id()), &plain);
  EXPECT_EQ(plain.Seek(0, TStreamOrigin::soBeginning), 0);
  EXPECT_EQ(plain.Read(buf, 2), 2);
  // Three Read calls: one for each stream_read above plus the direct one, so each stream_read
  // called Read exactly once.
  EXPECT_EQ(plain.reads, 3);
}

// A second open of the same stream replaces its URL context, private data and flags rather than
// being refused.
TEST(StreamProtocolIO, SecondOpenOverwritesAndFirstCloseCloses) {
  TRecordingStream rec;
  TURLContext h1, h2;
  ASSERT_EQ(stream_open(&h1, rec.URL(":one").c_str(), AVIO_FLAG_READ), 0);
  ASSERT_EQ(stream_open(&h2, rec.URL(":two").c_str(), AVIO_FLAG_READ_WRITE), 0);
  EXPECT_EQ(rec.Stream.URLContext(), &h2);
  EXPECT_EQ(rec.Stream.PrivateData(), "two");
  EXPECT_EQ(rec.Stream.Flags(), AVIO_FLAG_READ_WRITE);
  // Closing the first handle already marks the stream closed, although the second open came later;
  // each close still calls OnClose, giving 2.
  stream_close(&h1);
  EXPECT_FALSE(rec.Stream.Opened());
  stream_close(&h2);
  EXPECT_EQ(rec.Closes, 2);
}

// With TriggerEventInMainThread every handler runs on the main thread while the caller waits;
// without it the handler runs on the calling thread.
TEST(StreamProtocolThreads, HandlersRunWhereTheSettingSays) {
  // Runs once with main-thread triggering and once without; the thread of each handler call is
  // recorded and compared.
  for (bool mainThread : {true, false}) {
    SCOPED_TRACE(mainThread);
    TRecordingStream rec;
    rec.Stream.SetTriggerEventInMainThread(mainThread);
    std::vector<std::thread::id> where;
    auto note = [&] { where.push_back(std::this_thread::get_id()); };
    rec.Stream.SetOnOpen([&](TCustomEventStream*, TURLContext*, const std::string&, int32_t) {
      note();
      return true;
    });
    rec.Stream.SetOnRead([&](TCustomEventStream*, void* buf, int32_t count) {
      note();
      std::memset(buf, 'x', static_cast<size_t>(count));
      return count;
    });
    rec.Stream.SetOnSeek([&](TCustomEventStream*, int64_t offset, TStreamOrigin) {
      note();
      return offset;
    });
    rec.Stream.SetOnClose([&](TCustomEventStream*) { note(); });

    std::thread::id worker;
    unsigned char buf[16] = {};
    int readResult = 0;
    int64_t seekResult = 0;
    // RunOnWorker keeps the main thread serving MySynchronize calls until the worker finishes, so
    // handlers sent to the main thread can run while the worker waits.
    iotest::RunOnWorker([&] {
      worker = std::this_thread::get_id();
      TURLContext h;
      // If the open fails, the results stay 0 and the expectations below report it.
      if (stream_open(&h, rec.URL().c_str(), AVIO_FLAG_READ) != 0) return;
      readResult = stream_read(&h, buf, 16);
      seekResult = stream_seek(&h, 9, SEEK_SET);
      stream_close(&h);
    });
    EXPECT_EQ(readResult, 16);
    EXPECT_EQ(buf[15], 'x');
    EXPECT_EQ(seekResult, 9);
    // Four handler calls are expected: open, read, seek and close.
    ASSERT_EQ(where.size(), 4u);
    const std::thread::id expected = mainThread ? std::this_thread::get_id() : worker;
    for (const auto& id : where) EXPECT_EQ(id, expected);
  }
}

// The adapter owns a stream that triggers on the main thread, builds its URL, forwards handler
// setters and exposes the stream's open state.
TEST(EventStreamAdapter, OwnsAMainThreadStreamAndForwards) {
  TEventStreamAdapter adapter;
  TCustomEventStream* stream = adapter.Stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(adapter.TriggerEventInMainThread());
  EXPECT_EQ(adapter.URL(), "stream:" + std::to_string(stream->Id()) + ":");

  int reads = 0;
  // The handler receives the adapter's own stream as sender, not the adapter.
  adapter.SetOnRead([&](TCustomEventStream* sender, void*, int32_t count) {
    EXPECT_EQ(sender, stream);
    ++reads;
    return count;
  });
  adapter.SetOnOpen([](TCustomEventStream*, TURLContext*, const std::string& data, int32_t) {
    return data == "ok";
  });
  TURLContext h;
  // The URL tail is the private data: "no" is refused by OnOpen with -1, while "ok" opens and is
  // stored.
  EXPECT_EQ(stream_open(&h, adapter.URL("no").c_str(), AVIO_FLAG_READ), -1);
  ASSERT_EQ(stream_open(&h, adapter.URL("ok").c_str(), AVIO_FLAG_READ), 0);
  EXPECT_TRUE(adapter.Opened());
  EXPECT_EQ(adapter.URLContext(), &h);
  EXPECT_EQ(adapter.PrivateData(), "ok");
  EXPECT_EQ(adapter.Flags(), AVIO_FLAG_READ);
  unsigned char buf[3];
  EXPECT_EQ(stream_read(&h, buf, 3), 3);
  EXPECT_EQ(reads, 1);
  stream_close(&h);
  EXPECT_FALSE(adapter.Opened());

  // Another adapter gets a different number, and destroying it leaves the first stream registered
  // under its own number.
  const int32_t id = stream->Id();
  {
    TEventStreamAdapter other;
    EXPECT_NE(other.Stream()->Id(), id);
  }
  EXPECT_EQ(FindProtocolStream(id), stream);
}
