// The custom-IO bridge with the system's media libraries: a WAV file read through the
// "stream" protocol (an encrypted container served by the decrypting reader, a plain stream
// object), through the "unicode" protocol, and straight from its path must give the same
// packets; plus the library's size query, end of input, aborts and failed opens.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "container/crypt_host.h"
#include "container/engines.h"
#include "container/reader.h"
#include "mediaio/custom_io.h"
#include "mediaio/event_stream_adapter.h"
#include "mediaio/unicode_protocol.h"
#include "mediart/ff_stubs.h"
#include "mediart/fferrors.h"
#include "mediart/ffload.h"
#include "mediaio_test_util.h"

using namespace quenlow;

namespace {

class TMediaEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(FFLoader().Load(CDecoderLibraries)) << FFLoader().LastErrMsg();
    ff::av_log_set_level(AV_LOG_FATAL);
    register_stream_protocol();
    InstallUnicodeProtocol();
  }
};
[[maybe_unused]] testing::Environment* const gEnvironment =
    testing::AddGlobalTestEnvironment(new TMediaEnvironment);

struct TPacketInfo {
  int64_t Pts;
  int Size;
  uint64_t Hash;
  bool operator==(const TPacketInfo&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TPacketInfo& p) {
  return os << "{pts " << p.Pts << ", size " << p.Size << ", hash " << p.Hash << "}";
}

uint64_t Fnv1a(const uint8_t* data, int size) {
  uint64_t h = 14695981039346656037ull;
  for (int i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Reads up to max packets; *last gets the result that ended the reading (0 when max was hit).
std::vector<TPacketInfo> ReadPackets(AVFormatContext* ic, int max = INT_MAX, int* last = nullptr) {
  std::vector<TPacketInfo> out;
  AVPacket* pkt = ff::av_packet_alloc();
  int r = 0;
  while (static_cast<int>(out.size()) < max && (r = ff::av_read_frame(ic, pkt)) >= 0) {
    out.push_back({pkt->pts, pkt->size, Fnv1a(pkt->data, pkt->size)});
    ff::av_packet_unref(pkt);
  }
  ff::av_packet_free(&pkt);
  if (last) *last = r < 0 ? r : 0;
  return out;
}

// What a player sees of one input: every packet, then a few after seeks into the middle, back
// to the start and near the end.
struct TDemuxed {
  int OpenResult = -1;
  std::vector<TPacketInfo> All, Middle, Start, NearEnd;
  int EndResult = 0;
};

void Demux(const std::string& url, TDemuxed& d) {
  AVFormatContext* ic = ff::avformat_alloc_context();
  d.OpenResult = open_input_url(&ic, url.c_str(), nullptr, nullptr);
  if (d.OpenResult < 0) return;
  d.All = ReadPackets(ic, INT_MAX, &d.EndResult);
  // Time base 1/8000: 1.5 s, 0 s and 2.9 s.
  if (ff::av_seek_frame(ic, 0, 12000, AVSEEK_FLAG_BACKWARD) >= 0) d.Middle = ReadPackets(ic, 3);
  if (ff::av_seek_frame(ic, 0, 0, AVSEEK_FLAG_BACKWARD) >= 0) d.Start = ReadPackets(ic, 2);
  if (ff::av_seek_frame(ic, 0, 23200, AVSEEK_FLAG_BACKWARD) >= 0) d.NearEnd = ReadPackets(ic);
  close_input_url(&ic);
  EXPECT_EQ(ic, nullptr);
}

void ExpectSamePackets(const TDemuxed& got, const TDemuxed& want, bool sameEnd = true) {
  ASSERT_GE(got.OpenResult, 0);
  EXPECT_EQ(got.All, want.All);
  EXPECT_EQ(got.Middle, want.Middle);
  EXPECT_EQ(got.Start, want.Start);
  EXPECT_EQ(got.NearEnd, want.NearEnd);
  if (sameEnd) {
    EXPECT_EQ(got.EndResult, want.EndResult);
  }
}

class CustomIO : public testing::Test {
 protected:
  void SetUp() override {
    wav_ = iotest::MakeWav();
    plainPath_ = dir_ / "plain.wav";
    iotest::WriteFile(plainPath_, wav_);
    Demux(plainPath_, plain_);
    // The reference itself must be worth comparing against.
    ASSERT_GE(plain_.OpenResult, 0);
    ASSERT_GE(plain_.All.size(), 20u);
    ASSERT_EQ(plain_.EndResult, AVERROR_EOF);
    ASSERT_EQ(plain_.Middle.size(), 3u);
    ASSERT_EQ(plain_.Start.front(), plain_.All.front());
    ASSERT_NE(plain_.Middle.front(), plain_.All.front());
    ASSERT_FALSE(plain_.NearEnd.empty());
  }

  iotest::TempDir dir_;
  std::vector<uint8_t> wav_;
  std::string plainPath_;
  TDemuxed plain_;
};

class TSilentHost : public ICryptHost {
 public:
  std::string ProgressText(int) override { return {}; }
  void SetProgressText(int, const std::string&) override {}
  bool StopRequested() override { return false; }
  void ProcessMessages() override {}
};

// An adapter whose handlers serve bytes from memory, counting the calls.
struct TMemoryAdapter {
  explicit TMemoryAdapter(std::vector<uint8_t> bytes) : Mem(std::move(bytes)) {
    ESA.SetTriggerEventInMainThread(false);
    ESA.SetOnOpen([this](TCustomEventStream*, TURLContext*, const std::string&, int32_t) {
      ++Opens;
      return Accept;
    });
    ESA.SetOnRead([this](TCustomEventStream*, void* buf, int32_t count) {
      ++Reads;
      const int32_t n = Mem.Read(buf, count);
      return n == 0 ? EndResult : n;
    });
    ESA.SetOnSeek([this](TCustomEventStream*, int64_t offset, TStreamOrigin origin) {
      Seeks.push_back({offset, origin});
      return Mem.Seek(offset, origin);
    });
    ESA.SetOnClose([this](TCustomEventStream*) { ++Closes; });
  }
  TEventStreamAdapter ESA;
  iotest::TMemoryProtocolStream Mem;
  bool Accept = true;
  int32_t EndResult = 0;
  int Opens = 0, Reads = 0, Closes = 0;
  std::vector<std::pair<int64_t, TStreamOrigin>> Seeks;
};

int AbortWhenSet(void* opaque) { return *static_cast<std::atomic<bool>*>(opaque) ? 1 : 0; }

}  // namespace

// The main window's wiring: the decrypting reader's handlers on the adapter, every call handed
// to the main thread while the player's reading thread waits.
TEST_F(CustomIO, EncryptedContainerGivesThePlainFilesPackets) {
  const std::string container = dir_ / "video.quenl";
  TSilentHost host;
  EncryptVideoFile256(plainPath_, container, u"SECRET", 0, host);
  ASSERT_NE(iotest::ReadFile(container), wav_);

  TDecryptingReader reader;
  reader.FVideoFileName = container;
  reader.FIsEncryptVideo = true;
  reader.FPlayPswdStr = u"SECRET";
  TEventStreamAdapter ESA;
  std::vector<std::thread::id> threads;
  auto note = [&] { threads.push_back(std::this_thread::get_id()); };
  ESA.SetOnOpen([&](TCustomEventStream*, TURLContext*, const std::string&, int32_t) {
    note();
    return reader.ESAOpen();
  });
  ESA.SetOnRead([&](TCustomEventStream*, void* buffer, int32_t count) {
    note();
    return reader.ESARead(buffer, count);
  });
  ESA.SetOnSeek([&](TCustomEventStream*, int64_t offset, TStreamOrigin origin) {
    note();
    return reader.ESASeek(offset, static_cast<TSeekOrigin>(origin));
  });
  ESA.SetOnWrite([&](TCustomEventStream*, const void* buffer, int32_t count) {
    note();
    return reader.ESAWrite(buffer, count);
  });
  ESA.SetOnClose([&](TCustomEventStream*) {
    note();
    reader.ESAClose();
  });

  TDemuxed got;
  iotest::RunOnWorker([&] { Demux(ESA.URL(), got); });
  ExpectSamePackets(got, plain_, false);
  // Past the end of the body the reader answers -1, which reaches the player as is (the
  // player's NegativeOneAsEOF treats it as the end).
  EXPECT_EQ(got.EndResult, -1);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(ESA.Opened());
  ASSERT_GT(threads.size(), 10u);
  for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(CustomIO, PlainStreamObjectAndUnicodeUrlGiveTheSamePackets) {
  iotest::TMemoryProtocolStream mem(wav_);
  TDemuxed got;
  Demux(MakeStreamURL(mem), got);
  ExpectSamePackets(got, plain_);
  EXPECT_GT(mem.reads, 0);
  EXPECT_EQ(FindProtocolStream(mem.Id()), &mem);  // closing left the object alone

  const std::string chinese = dir_ / ffmpeg_filename(u"加密视频.wav");
  iotest::WriteFile(chinese, wav_);
  TDemuxed viaUnicode;
  Demux("unicode:x:" + chinese, viaUnicode);
  ExpectSamePackets(viaUnicode, plain_);
}

TEST_F(CustomIO, LibrarySizeQueryIsThreeSeeks) {
  TMemoryAdapter a(wav_);
  AVFormatContext* ic = nullptr;
  ASSERT_GE(open_input_url(&ic, a.ESA.URL().c_str(), nullptr, nullptr), 0);
  ASSERT_TRUE(is_protocol_input(ic));
  ReadPackets(ic, 2);
  const int64_t pos = a.Mem.Seek(0, TStreamOrigin::soCurrent);
  ASSERT_GT(pos, 0);
  a.Seeks.clear();
  EXPECT_EQ(ff::avio_size(ic->pb), static_cast<int64_t>(wav_.size()));
  const std::vector<std::pair<int64_t, TStreamOrigin>> expected = {
      {0, TStreamOrigin::soCurrent}, {0, TStreamOrigin::soEnd}, {pos, TStreamOrigin::soBeginning}};
  EXPECT_EQ(a.Seeks, expected);
  close_input_url(&ic);
}

// The header promises more samples than the handler delivers: the handler's end decides.
TEST_F(CustomIO, ReadReturningZeroEndsTheInput) {
  struct TCase {
    int32_t HandlerEnd;
    bool CleanEnd;
  } cases[] = {{0, true}, {AVERROR(EIO), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.HandlerEnd);
    TMemoryAdapter a(std::vector<uint8_t>(wav_.begin(), wav_.begin() + 50000));
    a.EndResult = c.HandlerEnd;
    AVFormatContext* ic = nullptr;
    ASSERT_GE(open_input_url(&ic, a.ESA.URL().c_str(), nullptr, nullptr), 0);
    int last = 0;
    const auto packets = ReadPackets(ic, INT_MAX, &last);
    // Every byte after the 44-byte header comes out (in packets of the demuxer's size: 4096
    // bytes up to FFmpeg 6, smaller from 7 on).
    int64_t bytes = 0;
    for (const TPacketInfo& p : packets) bytes += p.Size;
    EXPECT_EQ(bytes, 50000 - 44);
    EXPECT_EQ(last == AVERROR_EOF, c.CleanEnd) << last;
    EXPECT_EQ(ic->pb->error == 0, c.CleanEnd) << ic->pb->error;
    close_input_url(&ic);
    EXPECT_EQ(a.Closes, 1);
  }
}

TEST_F(CustomIO, AbortIsPolledBeforeEachProtocolCall) {
  // Longer than what opening reads ahead, so reading goes on through the protocol. Its first
  // seconds are the same bytes as the reference file's.
  TMemoryAdapter a(iotest::MakeWav(20));
  std::atomic<bool> abort{false};
  AVFormatContext* ic = ff::avformat_alloc_context();
  ic->interrupt_callback = {AbortWhenSet, &abort};
  ASSERT_GE(open_input_url(&ic, a.ESA.URL().c_str(), nullptr, nullptr), 0);
  ASSERT_EQ(ReadPackets(ic, 2), std::vector<TPacketInfo>(plain_.All.begin(), plain_.All.begin() + 2));
  ASSERT_GT(a.Reads, 0);

  // What the IO buffer holds still comes out; the next read of the protocol is refused.
  abort = true;
  const int readsBefore = a.Reads;
  int last = 0;
  const auto more = ReadPackets(ic, INT_MAX, &last);
  EXPECT_EQ(last, AVERROR_EXIT);
  EXPECT_LT(more.size(), 150u);  // 20 s of packets would be 157
  EXPECT_EQ(a.Reads, readsBefore);
  EXPECT_NE(ic->pb->error, 0);

  // Once the abort is over and the marks are cleared, a seek reads again.
  abort = false;
  reset_input_io_error(ic);
  EXPECT_EQ(ic->pb->error, 0);
  EXPECT_EQ(ic->pb->eof_reached, 0);
  ASSERT_GE(ff::av_seek_frame(ic, 0, 12000, AVSEEK_FLAG_BACKWARD), 0);
  EXPECT_EQ(ReadPackets(ic, 3), plain_.Middle);
  // On to the end, through the protocol again (FFmpeg 7 may serve the seek from its buffer).
  ReadPackets(ic, INT_MAX, &last);
  EXPECT_EQ(last, AVERROR_EOF);
  EXPECT_GT(a.Reads, readsBefore);
  close_input_url(&ic);
  EXPECT_EQ(a.Closes, 1);
}

TEST_F(CustomIO, FailedOpens) {
  // An abort already requested: the protocol is not even opened.
  {
    TMemoryAdapter a(wav_);
    std::atomic<bool> abort{true};
    AVFormatContext* ic = ff::avformat_alloc_context();
    ic->interrupt_callback = {AbortWhenSet, &abort};
    EXPECT_EQ(open_input_url(&ic, a.ESA.URL().c_str(), nullptr, nullptr), AVERROR_EXIT);
    EXPECT_EQ(ic, nullptr);
    EXPECT_EQ(a.Opens, 0);
    abort = false;
    ic = ff::avformat_alloc_context();
    ic->interrupt_callback = {AbortWhenSet, &abort};
    ASSERT_GE(open_input_url(&ic, a.ESA.URL().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(a.Opens, 1);
    close_input_url(&ic);
    EXPECT_EQ(a.Closes, 1);
  }
  // The handler refuses: no close follows a failed open.
  {
    TMemoryAdapter a(wav_);
    a.Accept = false;
    AVFormatContext* ic = nullptr;
    EXPECT_EQ(open_input_url(&ic, a.ESA.URL().c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(ic, nullptr);
    EXPECT_EQ(a.Opens, 1);
    EXPECT_EQ(a.Closes, 0);
  }
  // The protocol opened but the data is no media: the protocol is closed again.
  {
    TMemoryAdapter a(std::vector<uint8_t>(5000, 0x5A));
    AVFormatContext* ic = nullptr;
    EXPECT_LT(open_input_url(&ic, a.ESA.URL().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(ic, nullptr);
    EXPECT_EQ(a.Opens, 1);
    EXPECT_GT(a.Reads, 0);
    EXPECT_EQ(a.Closes, 1);
    EXPECT_FALSE(a.ESA.Opened());
  }
  // A missing file through the unicode protocol.
  {
    AVFormatContext* ic = nullptr;
    EXPECT_EQ(open_input_url(&ic, ("unicode:x:" + (dir_ / "none.wav")).c_str(), nullptr, nullptr), -2);
    EXPECT_EQ(ic, nullptr);
    EXPECT_FALSE(iotest::fs::exists(dir_ / "none.wav"));
  }
  // A scheme neither the table nor the library knows, and a stream number nobody registered:
  // the player's error text names the cause.
  {
    AVFormatContext* ic = nullptr;
    int err = open_input_url(&ic, "nosuchscheme://host/file.mp4", nullptr, nullptr);
    EXPECT_EQ(err, AVERROR_PROTOCOL_NOT_FOUND);
    EXPECT_EQ(ic, nullptr);
    EXPECT_EQ(print_error("nosuchscheme://host/file.mp4", err), "nosuchscheme://host/file.mp4: Protocol not found");
    err = open_input_url(&ic, "stream:987654:", nullptr, nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ic, nullptr);
  }
}
