// The "stream" protocol: the media libraries read from a stream object of the program named by
// the URL "stream:" + identifier + ":" + private data, and TCustomEventStream, a stream whose
// open, read, write, seek and close are handed to event handlers (on the main thread when
// TriggerEventInMainThread is on).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "mediaio/stream_object.h"
#include "mediart/protocols.h"

namespace quenlow {

class TCustomEventStream;

using TStreamOpenEvent = std::function<bool(TCustomEventStream* Sender, TURLContext* AURLContext,
                                            const std::string& APrivateData, int32_t AFlags)>;
using TStreamReadEvent = std::function<int32_t(TCustomEventStream* Sender, void* Buffer, int32_t Count)>;
using TStreamWriteEvent =
    std::function<int32_t(TCustomEventStream* Sender, const void* Buffer, int32_t Count)>;
using TStreamSeekEvent =
    std::function<int64_t(TCustomEventStream* Sender, int64_t Offset, TStreamOrigin Origin)>;
using TStreamNotifyEvent = std::function<void(TCustomEventStream* Sender)>;

// One stream object carries one call at a time: the call records below are not guarded, so two
// threads must not use the same object at once.
class TCustomEventStream : public TProtocolStream {
 public:
  TCustomEventStream() = default;
  ~TCustomEventStream() override;

  // Stores the three values, raises OnOpen; 0 when the handler accepted or there is none, -1
  // when it refused. Opened becomes (result = 0).
  int32_t Open(TURLContext* AURLContext, const std::string& APrivateData, int32_t AFlags);
  // Raises OnClose (if attached); Opened becomes false.
  void Close();

  // The handler's result, or -1 without a handler.
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TStreamOrigin Origin) override;

  bool Opened() const { return FOpened; }
  TURLContext* URLContext() const { return FURLContext; }
  const std::string& PrivateData() const { return FPrivateData; }
  int32_t Flags() const { return FFlags; }

  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool AValue) { FTriggerEventInMainThread = AValue; }

  const TStreamOpenEvent& OnOpen() const { return FOnOpen; }
  void SetOnOpen(TStreamOpenEvent AValue) { FOnOpen = std::move(AValue); }
  const TStreamNotifyEvent& OnClose() const { return FOnClose; }
  void SetOnClose(TStreamNotifyEvent AValue) { FOnClose = std::move(AValue); }
  const TStreamReadEvent& OnRead() const { return FOnRead; }
  void SetOnRead(TStreamReadEvent AValue) { FOnRead = std::move(AValue); }
  const TStreamWriteEvent& OnWrite() const { return FOnWrite; }
  void SetOnWrite(TStreamWriteEvent AValue) { FOnWrite = std::move(AValue); }
  const TStreamSeekEvent& OnSeek() const { return FOnSeek; }
  void SetOnSeek(TStreamSeekEvent AValue) { FOnSeek = std::move(AValue); }

 protected:
  // Runs AMethod on the main thread (MySynchronize) or, when TriggerEventInMainThread is off,
  // on the calling thread.
  void CallEvent(const std::function<void()>& AMethod);

  void CallOnOpen();
  void CallOnClose();
  void CallOnRead();
  void CallOnWrite();
  void CallOnSeek();

 private:
  std::atomic<bool> FOpened{false};
  TURLContext* FURLContext = nullptr;
  std::string FPrivateData;
  int32_t FFlags = 0;
  bool FTriggerEventInMainThread = true;

  TStreamOpenEvent FOnOpen;
  TStreamNotifyEvent FOnClose;
  TStreamReadEvent FOnRead;
  TStreamWriteEvent FOnWrite;
  TStreamSeekEvent FOnSeek;

  // Arguments and results of the call in progress, carried across threads.
  int32_t FOnOpenResult = 0;
  int32_t FOnReadResult = 0;
  void* FOnReadBuffer = nullptr;
  int32_t FOnReadCount = 0;
  int64_t FOnSeekResult = 0;
  int64_t FOnSeekOffset = 0;
  TStreamOrigin FOnSeekOrigin = TStreamOrigin::soBeginning;
  int32_t FOnWriteResult = 0;
  const void* FOnWriteBuffer = nullptr;
  int32_t FOnWriteCount = 0;
};

// Per open, in the URL context's priv_data.
struct TStreamContext {
  TURLContext* Context;
  TProtocolStream* Stream;
  int32_t Flags;  // 1 read, 2 write, 3 both
};

// The protocol's entry points. A handler that throws makes its call fail (-1); nothing is
// thrown through the media libraries.
int stream_open(TURLContext* h, const char* filename, int flags);
int stream_read(TURLContext* h, unsigned char* buf, int size);
int stream_write(TURLContext* h, const unsigned char* buf, int size);
int64_t stream_seek(TURLContext* h, int64_t pos, int whence);
int stream_close(TURLContext* h);

extern const TURLProtocol stream_protocol;

// Adds stream_protocol to the protocol table (nothing when "stream" is there already).
void register_stream_protocol();

}  // namespace quenlow
