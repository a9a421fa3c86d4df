/*
 * A linked FIFO of packets guarded by an SDL mutex and condition variable, which a producer puts
 * into and a reader takes from. Two static marker records, flush and continue, pass through it by
 * pointer. Taking a flush resets the largest pts taken and the untimed flag, which timed and
 * untimed packets update. packet_queue_init must run before any put or get.
 */
#include "player/packet_queue.h"

#include "mediart/ff_stubs.h"

namespace quenlow {

// The two arrays serve only to give the markers distinct data addresses.
const char16_t CFLUSH[] = u"FLUSH";
const char16_t CCONTINUE[] = u"CONTINUE";

static AVPacket MarkerRecord(const char16_t* AName) {
  // A plain record (never reference counted): only its data pointer matters.
  AVPacket p{};
  p.pts = AV_NOPTS_VALUE;
  p.dts = AV_NOPTS_VALUE;
  p.pos = -1;
  p.data = reinterpret_cast<uint8_t*>(const_cast<char16_t*>(AName));
  p.size = 0;
  return p;
}

AVPacket* FlushPacket() {
  // Built once, on the first call; every call returns the same record, which nodes hold without
  // owning it.
  static AVPacket flush = MarkerRecord(CFLUSH);
  return &flush;
}

AVPacket* ContinuePacket() {
  static AVPacket marker = MarkerRecord(CCONTINUE);
  return &marker;
}

void packet_queue_init(const TSDLLoader& sdl, TPacketQueue* q) {
  q->first_pkt = q->last_pkt = nullptr;
  q->nb_packets = 0;
  q->size = 0;
  q->abort_request = 0;
  q->taken_max_pts = INT64_MIN;
  q->taken_untimed = 0;
  q->mutex = sdl.SDL_CreateMutex();
  q->cond = sdl.SDL_CreateCond();
}

// Marker records are static, so for them only the node is freed.
static void free_node(TPacketNode* node) {
  if (!IsMarkerPacket(node->pkt)) ff::av_packet_free(&node->pkt);
  ff::av_free(node);
}

void packet_queue_flush(const TSDLLoader& sdl, TPacketQueue* q) {
  // A queue whose mutex is null (never created, or already ended) is left alone, so a second end
  // does nothing.
  if (!q->mutex) return;
  sdl.SDL_LockMutex(q->mutex);
  for (TPacketNode* n = q->first_pkt; n;) {
    TPacketNode* next = n->next;
    free_node(n);
    n = next;
  }
  q->first_pkt = q->last_pkt = nullptr;
  q->nb_packets = 0;
  q->size = 0;
  sdl.SDL_UnlockMutex(q->mutex);
}

void packet_queue_end(const TSDLLoader& sdl, TPacketQueue* q) {
  if (!q->mutex) return;
  packet_queue_flush(sdl, q);
  sdl.SDL_DestroyMutex(q->mutex);
  sdl.SDL_DestroyCond(q->cond);
  q->mutex = nullptr;
  q->cond = nullptr;
}

int packet_queue_put(const TSDLLoader& sdl, TPacketQueue* q, AVPacket* pkt) {
  auto* node = static_cast<TPacketNode*>(ff::av_malloc(sizeof(TPacketNode)));
  if (!node) return -1;
  if (IsMarkerPacket(pkt)) {
    node->pkt = pkt;
  } else {
    node->pkt = ff::av_packet_alloc();
    if (!node->pkt) {
      ff::av_free(node);
      return -1;
    }
    // The queue takes over the caller's reference, and av_packet_move_ref leaves pkt blank.
    ff::av_packet_move_ref(node->pkt, pkt);
  }
  node->next = nullptr;
  sdl.SDL_LockMutex(q->mutex);
  if (!q->last_pkt)
    q->first_pkt = node;
  else
    q->last_pkt->next = node;
  q->last_pkt = node;
  q->nb_packets++;
  // The byte count includes a fixed cost per node, so even empty packets add to it.
  q->size += node->pkt->size + PACKET_NODE_SIZE;
  sdl.SDL_UnlockMutex(q->mutex);
  sdl.SDL_CondSignal(q->cond);  // after the lock: the woken reader takes it at once
  return 0;
}

// The caller already holds q->mutex. The marker goes ahead of every queued packet and adds only
// the node cost, since its size is 0.
int packet_queue_put_marker_first_locked(const TSDLLoader& sdl, TPacketQueue* q, AVPacket* marker) {
  auto* node = static_cast<TPacketNode*>(ff::av_malloc(sizeof(TPacketNode)));
  if (!node) return -1;
  node->pkt = marker;
  node->next = q->first_pkt;
  q->first_pkt = node;
  if (!q->last_pkt) q->last_pkt = node;
  q->nb_packets++;
  q->size += PACKET_NODE_SIZE;
  sdl.SDL_CondSignal(q->cond);
  return 0;
}

int packet_queue_put_nullpacket(const TSDLLoader& sdl, TPacketQueue* q, int AStreamIndex) {
  AVPacket* pkt = ff::av_packet_alloc();
  if (!pkt) return -1;
  // An empty packet with no data for the stream; put moves its reference, so only the blank shell
  // is freed here.
  pkt->data = nullptr;
  pkt->size = 0;
  pkt->stream_index = AStreamIndex;
  int ret = packet_queue_put(sdl, q, pkt);
  ff::av_packet_free(&pkt);
  return ret;
}

void packet_queue_abort(const TSDLLoader& sdl, TPacketQueue* q) {
  if (!q->mutex) {
    q->abort_request = 1;
    return;
  }
  sdl.SDL_LockMutex(q->mutex);
  // Set under the lock and signalled, so a reader blocked in get wakes and returns -1.
  q->abort_request = 1;
  sdl.SDL_CondSignal(q->cond);
  sdl.SDL_UnlockMutex(q->mutex);
}

// Returns 1 with a packet in pkt, 0 when the queue is empty and block is false, and -1 once
// aborted. Abort is checked first, so packets still queued are not handed out after it.
int packet_queue_get(const TSDLLoader& sdl, TPacketQueue* q, AVPacket* pkt, bool block) {
  int ret;
  sdl.SDL_LockMutex(q->mutex);
  for (;;) {
    if (q->abort_request) {
      ret = -1;
      break;
    }
    TPacketNode* node = q->first_pkt;
    if (node) {
      q->first_pkt = node->next;
      if (!q->first_pkt) q->last_pkt = nullptr;
      q->nb_packets--;
      q->size -= node->pkt->size + PACKET_NODE_SIZE;
      ff::av_packet_unref(pkt);
      if (IsFlushPacket(node->pkt)) {
        q->taken_max_pts = INT64_MIN;
        q->taken_untimed = 0;
      } else if (IsContinuePacket(node->pkt)) {
      } else if (!node->pkt->data || node->pkt->pts == AV_NOPTS_VALUE) {
        q->taken_untimed = 1;
      } else if (node->pkt->pts > q->taken_max_pts) {
        q->taken_max_pts = node->pkt->pts;
      }
      // A marker comes back as its data pointer with size 0, holding no reference.
      if (IsMarkerPacket(node->pkt)) {
        pkt->data = node->pkt->data;
        pkt->size = 0;
      } else {
        ff::av_packet_move_ref(pkt, node->pkt);
      }
      free_node(node);
      ret = 1;
      break;
    }
    if (!block) {
      ret = 0;
      break;
    }
    // Releases the mutex while waiting; on waking, the loop checks abort and the list again.
    sdl.SDL_CondWait(q->cond, q->mutex);
  }
  sdl.SDL_UnlockMutex(q->mutex);
  return ret;
}

}  // namespace quenlow
