// The URL readers of the media input adapters: the scheme of any URL, the file name of a
// "unicode:" URL, and the opening of a "stream:" URL, which must name a live stream object by
// its identifier or fail.
#include "fuzz_util.h"
#include "mediaio/stream_protocol.h"
#include "mediaio/unicode_protocol.h"
#include "utf/utf.h"

using namespace quenlow;

namespace {

// A stream object that a URL can name; it counts the opens that reach it.
class CountingStream : public TProtocolStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t) override { return -1; }
  int64_t Seek(int64_t, TStreamOrigin) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CountingStream live;
  static TCustomEventStream events;
  static std::string seenPrivate;
  static const bool wired = [] {
    events.SetTriggerEventInMainThread(false);
    events.SetOnOpen([](TCustomEventStream*, TURLContext*, const std::string& p, int32_t) {
      seenPrivate = p;
      return true;
    });
    return true;
  }();
  (void)wired;

  const std::string url(reinterpret_cast<const char*>(data), size);

  const std::string_view scheme = URLScheme(url);
  FUZZ_CHECK(scheme.empty() || (url.size() > scheme.size() && url[scheme.size()] == ':'));
  (void)FindURLProtocol(url);

  const std::u16string name = extract_utf8_filename(url.c_str());
  FUZZ_CHECK(name.size() <= url.size());
  const std::u16string wide = Utf8ToUtf16(url);
  FUZZ_CHECK(Utf8ToUtf16(Utf16ToUtf8(wide)) == wide);
  FUZZ_CHECK(ffmpeg_filename(wide) == Utf16ToUtf8(wide));

  TURLContext h;
  h.filename = url;
  const int r = stream_open(&h, url.c_str(), 1);
  if (r == 0) {
    auto* ctx = static_cast<TStreamContext*>(h.priv_data);
    FUZZ_CHECK(ctx && (ctx->Stream == &live || ctx->Stream == &events));
    unsigned char buf[4];
    (void)stream_read(&h, buf, sizeof buf);
    (void)stream_seek(&h, 0, AVSEEK_SIZE);
    (void)stream_seek(&h, 1, data[0]);
    FUZZ_CHECK(stream_close(&h) == 0);
  } else {
    FUZZ_CHECK(h.priv_data == nullptr);
  }
  return 0;
}
