/*
 * Implements the "stream" protocol and the event-driven stream it usually reads through.
 * stream_open parses the URL into an identifier and private data, looks the object up in the
 * registry and, for a TCustomEventStream, raises OnOpen. A TStreamContext stored per open then
 * routes read, write, seek and close to that object. TCustomEventStream passes each call's
 * arguments and result through member fields, so the handler can run on another thread while the
 * caller collects the result afterwards.
 */
#include "mediaio/stream_protocol.h"

#include <charconv>

#include "mediart/ffheaders.h"
#include "mediart/myutils.h"

namespace quenlow {

// ---------------------------------------------------------------------------------------------
// TCustomEventStream

TCustomEventStream::~TCustomEventStream() {
  // The handlers are released in the body, which runs before the base destructor takes the
  // identifier out of the registry. After that, Read, Write and Seek find no handler and return
  // -1.
  FOnOpen = nullptr;
  FOnClose = nullptr;
  FOnRead = nullptr;
  FOnWrite = nullptr;
  FOnSeek = nullptr;
}

void TCustomEventStream::CallEvent(const std::function<void()>& AMethod) {
  if (FTriggerEventInMainThread)
    MySynchronize(AMethod);
  else
    AMethod();
}

int32_t TCustomEventStream::Open(TURLContext* AURLContext, const std::string& APrivateData,
                                 int32_t AFlags) {
  FURLContext = AURLContext;
  FPrivateData = APrivateData;
  FFlags = AFlags;
  // Starting at 0 means that with no OnOpen handler the open is accepted.
  FOnOpenResult = 0;
  if (FOnOpen) CallEvent([this] { CallOnOpen(); });
  // Opened is true only for result 0, that is, a handler that returned true, or no handler at all.
  FOpened = FOnOpenResult == 0;
  return FOnOpenResult;
}

void TCustomEventStream::Close() {
  // Closed also when the handler throws.
  struct TMarkClosed {
    std::atomic<bool>& Opened;
    ~TMarkClosed() { Opened = false; }
  } markClosed{FOpened};
  if (FOnClose) CallEvent([this] { CallOnClose(); });
}

int32_t TCustomEventStream::Read(void* Buffer, int32_t Count) {
  FOnReadBuffer = Buffer;
  FOnReadCount = Count;
  // -1 is preset, so it stands whenever no handler runs, including one detached while the call
  // waited for the main thread.
  FOnReadResult = -1;
  if (FOnRead) CallEvent([this] { CallOnRead(); });
  return FOnReadResult;
}

int32_t TCustomEventStream::Write(const void* Buffer, int32_t Count) {
  FOnWriteBuffer = Buffer;
  FOnWriteCount = Count;
  FOnWriteResult = -1;
  if (FOnWrite) CallEvent([this] { CallOnWrite(); });
  return FOnWriteResult;
}

int64_t TCustomEventStream::Seek(int64_t Offset, TStreamOrigin Origin) {
  FOnSeekOffset = Offset;
  FOnSeekOrigin = Origin;
  FOnSeekResult = -1;
  if (FOnSeek) CallEvent([this] { CallOnSeek(); });
  return FOnSeekResult;
}

// The handlers are looked at again on the thread that runs them: one may have been detached
// while the call waited for the main thread.
void TCustomEventStream::CallOnOpen() {
  // The handler's bool becomes the protocol result: true gives 0 and false gives -1.
  if (FOnOpen) FOnOpenResult = FOnOpen(this, FURLContext, FPrivateData, FFlags) ? 0 : -1;
}

void TCustomEventStream::CallOnClose() {
  if (FOnClose) FOnClose(this);
}

void TCustomEventStream::CallOnRead() {
  if (FOnRead) FOnReadResult = FOnRead(this, FOnReadBuffer, FOnReadCount);
}

void TCustomEventStream::CallOnWrite() {
  if (FOnWrite) FOnWriteResult = FOnWrite(this, FOnWriteBuffer, FOnWriteCount);
}

void TCustomEventStream::CallOnSeek() {
  if (FOnSeek) FOnSeekResult = FOnSeek(this, FOnSeekOffset, FOnSeekOrigin);
}

// ---------------------------------------------------------------------------------------------
// The protocol

namespace {

std::string Trim(const char* text) {
  std::string_view s(text);
  // Every byte up to and including space counts as blank, control characters too. The unsigned
  // cast keeps bytes from 0x80 up, such as UTF-8 lead bytes, from counting as blank.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A whole decimal number with an optional sign, in the range of a signed 32-bit value.
bool ParseIdentifier(const std::string& text, int32_t& id) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no leading '+', so it is stepped over here. A lone "+" leaves nothing and
  // fails. "12x" fails because end stops before the end of the text, and a value beyond 32 bits
  // fails with result_out_of_range.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, id, 10);
  return ec == std::errc() && end == last;
}

TStreamContext* ContextOf(TURLContext* h) {
  return h ? static_cast<TStreamContext*>(h->priv_data) : nullptr;
}

}  // namespace

int stream_open(TURLContext* h, const char* filename, int flags) {
  if (!h || !filename) return -1;
  std::string rest = Trim(filename);
  Fetch(rest, ":");                         // the protocol name
  const std::string number = Fetch(rest, ":");  // the object; what is left is the private data
  // For "stream:7:cfg", number is "7" and rest holds "cfg", which is passed to Open as the private
  // data.
  int32_t id = 0;
  if (!ParseIdentifier(number, id)) return -1;

  TProtocolStream* stream = FindProtocolStream(id);
  int result;
  if (!stream) {
    result = -1;
  } else if (auto* events = dynamic_cast<TCustomEventStream*>(stream)) {
    try {
      result = events->Open(h, rest, flags);
    } catch (...) {
      result = -1;
    }
  } else {
    // A plain TProtocolStream has no open step, so finding it in the registry is enough.
    result = 0;
  }
  // A context is created only on success. stream_close frees it.
  if (result == 0) h->priv_data = new TStreamContext{h, stream, flags};
  return result;
}

int stream_read(TURLContext* h, unsigned char* buf, int size) {
  TStreamContext* ctx = ContextOf(h);
  // The open flags must be exactly read (1) or read-write (3). A stream opened for writing only
  // (2) refuses reads with -1.
  if (!ctx || (ctx->Flags != AVIO_FLAG_READ && ctx->Flags != AVIO_FLAG_READ_WRITE)) return -1;
  try {
    return ctx->Stream->Read(buf, size);
  } catch (...) {
    return -1;
  }
}

int stream_write(TURLContext* h, const unsigned char* buf, int size) {
  TStreamContext* ctx = ContextOf(h);
  if (!ctx || (ctx->Flags != AVIO_FLAG_WRITE && ctx->Flags != AVIO_FLAG_READ_WRITE)) return -1;
  try {
    return ctx->Stream->Write(buf, size);
  } catch (...) {
    return -1;
  }
}

int64_t stream_seek(TURLContext* h, int64_t pos, int whence) {
  TStreamContext* ctx = ContextOf(h);
  if (!ctx) return -1;
  try {
    // A size query ignores pos and answers with Size's three seeks.
    if (whence & AVSEEK_SIZE) return ctx->Stream->Size();
    // AVSEEK_FORCE and any other high bit are hints this protocol has no use for.
    const int origin = whence & 0xFF;
    // After the mask, origin is never negative. Values 0 to 2 convert directly, because
    // TStreamOrigin uses the SEEK_* values.
    if (origin > SEEK_END) return -1;
    return ctx->Stream->Seek(pos, static_cast<TStreamOrigin>(origin));
  } catch (...) {
    return -1;
  }
}

int stream_close(TURLContext* h) {
  TStreamContext* ctx = ContextOf(h);
  if (!ctx) return 0;
  // Only an event stream has a close step. Any other stream object only loses its context.
  if (auto* events = dynamic_cast<TCustomEventStream*>(ctx->Stream)) {
    try {
      events->Close();
    } catch (...) {
      // The stream is closed whatever its handler did.
    }
  }
  delete ctx;
  // Clearing priv_data means a second close finds no context and returns 0.
  h->priv_data = nullptr;
  return 0;
}

const TURLProtocol stream_protocol = {
    "stream", stream_open, stream_read, stream_write, stream_seek, stream_close,
};

void register_stream_protocol() { RegisterProtocol(&stream_protocol); }

}  // namespace quenlow
