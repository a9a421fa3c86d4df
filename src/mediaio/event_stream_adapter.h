// The component the main window places to serve a "stream:" URL from its own handlers: it owns
// one TCustomEventStream (handlers raised on the main thread) and forwards its properties.
#pragma once

#include <memory>
#include <string>

#include "mediaio/stream_protocol.h"
#include "mediart/ffbase.h"

namespace quenlow {

class TEventStreamAdapter : public TFFBaseComponent {
 public:
  explicit TEventStreamAdapter(void* AOwner = nullptr);
  ~TEventStreamAdapter() override;

  TCustomEventStream* Stream() const { return FStream.get(); }
  // The URL that opens the stream: "stream:" + its identifier + ":" + APrivateData.
  std::string URL(const std::string& APrivateData = {}) const {
    return MakeStreamURL(*FStream, APrivateData);
  }

  bool Opened() const { return FStream->Opened(); }
  TURLContext* URLContext() const { return FStream->URLContext(); }
  const std::string& PrivateData() const { return FStream->PrivateData(); }
  int32_t Flags() const { return FStream->Flags(); }

  bool TriggerEventInMainThread() const { return FStream->TriggerEventInMainThread(); }
  void SetTriggerEventInMainThread(bool AValue) { FStream->SetTriggerEventInMainThread(AValue); }

  const TStreamOpenEvent& OnOpen() const { return FStream->OnOpen(); }
  void SetOnOpen(TStreamOpenEvent AValue) { FStream->SetOnOpen(std::move(AValue)); }
  const TStreamNotifyEvent& OnClose() const { return FStream->OnClose(); }
  void SetOnClose(TStreamNotifyEvent AValue) { FStream->SetOnClose(std::move(AValue)); }
  const TStreamReadEvent& OnRead() const { return FStream->OnRead(); }
  void SetOnRead(TStreamReadEvent AValue) { FStream->SetOnRead(std::move(AValue)); }
  const TStreamWriteEvent& OnWrite() const { return FStream->OnWrite(); }
  void SetOnWrite(TStreamWriteEvent AValue) { FStream->SetOnWrite(std::move(AValue)); }
  const TStreamSeekEvent& OnSeek() const { return FStream->OnSeek(); }
  void SetOnSeek(TStreamSeekEvent AValue) { FStream->SetOnSeek(std::move(AValue)); }

  // For the user; not used by the adapter.
  void* UserData() const { return FData; }
  void SetUserData(void* AValue) { FData = AValue; }

 private:
  std::unique_ptr<TCustomEventStream> FStream;
  void* FData = nullptr;
};

}  // namespace quenlow
