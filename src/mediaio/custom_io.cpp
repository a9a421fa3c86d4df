#include "mediaio/custom_io.h"

#include <cerrno>

#include "mediart/ff_stubs.h"
#include "mediart/protocols.h"

namespace quenlow {

namespace {

constexpr int kIOBufferSize = 32768;

// One input opened through a protocol of the table; the IO context's opaque pointer.
struct TProtocolInput {
  const TURLProtocol* Prot;
  TURLContext URL;
  AVFormatContext* Owner;  // its interrupt callback is polled before every protocol call
  AVIOContext* IO = nullptr;
};

bool Aborted(const TProtocolInput* in) {
  const AVIOInterruptCB& cb = in->Owner->interrupt_callback;
  return cb.callback && cb.callback(cb.opaque) != 0;
}

// The protocol routines are called from the library's C code: nothing may be thrown through it.
int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* in = static_cast<TProtocolInput*>(opaque);
  if (Aborted(in)) return AVERROR_EXIT;
  if (!in->Prot->url_read) return AVERROR(ENOSYS);
  int n;
  try {
    n = in->Prot->url_read(&in->URL, buf, size);
  } catch (...) {
    return AVERROR(EIO);
  }
  return n == 0 ? AVERROR_EOF : n;
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* in = static_cast<TProtocolInput*>(opaque);
  if (Aborted(in)) return AVERROR_EXIT;
  try {
    return in->Prot->url_seek(&in->URL, offset, whence & ~AVSEEK_FORCE);
  } catch (...) {
    return AVERROR(EIO);
  }
}

void CloseProtocol(TProtocolInput* in) {
  if (in->Prot->url_close) {
    try {
      in->Prot->url_close(&in->URL);
    } catch (...) {
      // Closed as far as this side goes.
    }
  }
  delete in;
}

void FreeIO(AVIOContext* pb) {
  if (!pb) return;
  ff::av_freep(&pb->buffer);  // the library may have replaced the buffer it was given
  ff::avio_context_free(&pb);
}

}  // namespace

int open_input_url(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                   AVDictionary** options) {
  const TURLProtocol* prot = url ? FindURLProtocol(url) : nullptr;
  // A caller that brings its own IO context keeps it.
  if (!prot || !ps || (*ps && (*ps)->pb)) return ff::avformat_open_input(ps, url, fmt, options);

  AVFormatContext* s = *ps ? *ps : ff::avformat_alloc_context();
  if (!s) return AVERROR(ENOMEM);
  auto fail = [&](int err) {
    ff::avformat_free_context(s);
    *ps = nullptr;
    return err;
  };

  auto* in = new TProtocolInput{prot, {}, s};
  in->URL.prot = prot;
  in->URL.flags = AVIO_FLAG_READ;
  in->URL.filename = url;
  in->URL.interrupt_callback = s->interrupt_callback;
  int ret;
  if (Aborted(in)) {
    ret = AVERROR_EXIT;
  } else if (!prot->url_open) {
    ret = AVERROR(ENOSYS);
  } else {
    try {
      ret = prot->url_open(&in->URL, url, AVIO_FLAG_READ);
    } catch (...) {
      ret = AVERROR(EIO);
    }
  }
  if (ret < 0) {
    delete in;  // a failed open is not closed
    return fail(ret);
  }

  const bool seekable = prot->url_seek && !in->URL.is_streamed;
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kIOBufferSize));
  in->IO = buffer ? ff::avio_alloc_context(buffer, kIOBufferSize, 0, in, ReadPacket, nullptr,
                                           seekable ? SeekPacket : nullptr)
                  : nullptr;
  if (!in->IO) {
    ff::av_free(buffer);
    CloseProtocol(in);
    return fail(AVERROR(ENOMEM));
  }
  s->pb = in->IO;
  s->flags |= AVFMT_FLAG_CUSTOM_IO;
  *ps = s;
  ret = ff::avformat_open_input(ps, url, fmt, options);
  if (ret < 0) {
    // The library freed the format context but leaves a custom IO context to its owner.
    FreeIO(in->IO);
    CloseProtocol(in);
  }
  return ret;
}

bool is_protocol_input(const AVFormatContext* s) {
  return s && (s->flags & AVFMT_FLAG_CUSTOM_IO) && s->pb && s->pb->read_packet == ReadPacket;
}

void close_input_url(AVFormatContext** ps) {
  if (!ps || !*ps) return;
  TProtocolInput* in =
      is_protocol_input(*ps) ? static_cast<TProtocolInput*>((*ps)->pb->opaque) : nullptr;
  ff::avformat_close_input(ps);
  if (in) {
    FreeIO(in->IO);
    CloseProtocol(in);
  }
}

void reset_input_io_error(AVFormatContext* s) {
  if (!s || !s->pb) return;
  s->pb->error = 0;
  s->pb->eof_reached = 0;
}

}  // namespace quenlow
