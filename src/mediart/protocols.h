// The program's own URL protocols. This generation of the format library has no way to add a
// protocol to its own table, so the protocols live here: the player looks a URL's scheme up in
// this table and, when it is found, reads through the protocol with a custom IO context
// (mediaio/custom_io.h). The record and context keep the library's shapes and signatures so
// the protocol routines read like the library's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mediart/ffheaders.h"

namespace quenlow {

struct TURLProtocol;

// One open of a protocol URL.
struct TURLContext {
  const TURLProtocol* prot = nullptr;
  int flags = 0;            // AVIO_FLAG_READ 1, AVIO_FLAG_WRITE 2, both 3
  int is_streamed = 0;      // set by the protocol when it cannot seek
  int max_packet_size = 0;
  void* priv_data = nullptr;  // the protocol's per-open state
  std::string filename;     // the URL as opened
  AVIOInterruptCB interrupt_callback{};

  // True when the interrupt callback asks to abort the current operation.
  bool Interrupted() const {
    return interrupt_callback.callback && interrupt_callback.callback(interrupt_callback.opaque);
  }
};

// A protocol: its scheme name and entry points. Results follow the library's rules: a count or
// position, 0 at the end of the data, a negative error code on failure. A null entry point is
// an operation the protocol does not offer.
struct TURLProtocol {
  const char* name;
  int (*url_open)(TURLContext* h, const char* url, int flags);
  int (*url_read)(TURLContext* h, unsigned char* buf, int size);
  int (*url_write)(TURLContext* h, const unsigned char* buf, int size);
  int64_t (*url_seek)(TURLContext* h, int64_t pos, int whence);
  int (*url_close)(TURLContext* h);
};

// Adds AProtocol (which must outlive the process's media work) unless a protocol of the same
// name (compared case-sensitively) is registered; true when it was added. A record without a
// name is a programming error (EAssertionFailed).
bool RegisterProtocol(const TURLProtocol* AProtocol);

// The registered protocol named AName (case-sensitive), or nullptr.
const TURLProtocol* FindProtocol(std::string_view AName);

// The scheme of AURL: the text before its first ':' when that text is not empty and made only
// of letters, digits, '+', '-' and '.'; else empty (a path such as "/media/a:b.mkv").
std::string_view URLScheme(std::string_view AURL);

// The registered protocol for AURL's scheme, or nullptr.
const TURLProtocol* FindURLProtocol(std::string_view AURL);

}  // namespace quenlow
