// Packet queues between the read thread and the decoders, with the flush marker.
#pragma once

#include "mediart/libsdl.h"
#include "player/player_types.h"

namespace quenlow {

// The flush marker: a packet whose data pointer is the address of CFLUSH. Queued after every
// seek or flush request and when a stream is opened; never duplicated, freed or decoded.
extern const char16_t CFLUSH[];
AVPacket* FlushPacket();
inline bool IsFlushPacket(const AVPacket* pkt) {
  return pkt && pkt->data == reinterpret_cast<const uint8_t*>(CFLUSH);
}
// The continue marker: an exact seek forward that the picture decoder reaches by decoding on
// from where it is (no seek of the input, no flush of the decoder). Only in the picture queue,
// put in front of the packets queued; handled like the flush marker otherwise.
extern const char16_t CCONTINUE[];
AVPacket* ContinuePacket();
inline bool IsContinuePacket(const AVPacket* pkt) {
  return pkt && pkt->data == reinterpret_cast<const uint8_t*>(CCONTINUE);
}
inline bool IsMarkerPacket(const AVPacket* pkt) {
  return IsFlushPacket(pkt) || IsContinuePacket(pkt);
}

void packet_queue_init(const TSDLLoader& sdl, TPacketQueue* q);
void packet_queue_flush(const TSDLLoader& sdl, TPacketQueue* q);
void packet_queue_end(const TSDLLoader& sdl, TPacketQueue* q);
// Takes the packet's reference (pkt is left blank); the flush marker is queued as the marker.
// -1 when a node cannot be allocated.
int packet_queue_put(const TSDLLoader& sdl, TPacketQueue* q, AVPacket* pkt);
// Queues a marker in front of every packet queued; the caller holds q->mutex.
int packet_queue_put_marker_first_locked(const TSDLLoader& sdl, TPacketQueue* q, AVPacket* marker);
void packet_queue_abort(const TSDLLoader& sdl, TPacketQueue* q);
// 1 with the packet moved into pkt, 0 when empty and not blocking, -1 when aborted.
int packet_queue_get(const TSDLLoader& sdl, TPacketQueue* q, AVPacket* pkt, bool block);
// Queues an empty (end-of-stream) packet of stream AStreamIndex.
int packet_queue_put_nullpacket(const TSDLLoader& sdl, TPacketQueue* q, int AStreamIndex);

}  // namespace quenlow
