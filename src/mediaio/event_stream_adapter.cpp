/*
 * Creates the owned event stream when the adapter is built and has its handlers raised on the main
 * thread.
 */
#include "mediaio/event_stream_adapter.h"

namespace quenlow {

TEventStreamAdapter::TEventStreamAdapter(void* AOwner)
    : TFFBaseComponent(AOwner), FStream(std::make_unique<TCustomEventStream>()) {
  FStream->SetTriggerEventInMainThread(true);
}

TEventStreamAdapter::~TEventStreamAdapter() = default;

}  // namespace quenlow
