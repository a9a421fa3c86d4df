// The stored-text decoder on any text: a conversion error or an AES size error, or a text
// that the encoder stores again in a form that decodes to the same text.
#include "container/aes.h"
#include "container/destr.h"
#include "fuzz_util.h"

using namespace quenlow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  std::u16string text;
  try {
    text = DeStr(value);
  } catch (const EConvertError&) {
    return 0;
  } catch (const EAESError&) {
    return 0;
  }
  // Never more units than the decrypted bytes hold (a last lone digit is a byte of its own).
  FUZZ_CHECK(text.size() * 2 <= (size > 8 ? (size - 8 + 1) / 2 : 0));
  FUZZ_CHECK(DeStr(EnStr(text)) == text);
  return 0;
}
