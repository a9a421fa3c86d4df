/*
 * Converts between UTF-8 and UTF-16 so that any byte string survives the round trip. Utf8ToUtf16
 * decodes each well-formed sequence with DecodeUtf8 and writes it through PutUtf16, and every
 * other byte becomes U+DC00 plus that byte. Utf16ToUtf8 reverses this through PutUtf8 and turns
 * U+DC80..U+DCFF back into bytes. HasRawBytes finds such carried bytes. ReadableUtf8 uses it to
 * choose how to read a name: unchanged when it is valid UTF-8, as GB18030 through iconv when every
 * non-ASCII run decodes, and otherwise as Latin-1.
 */
#include "utf/utf.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace quenlow {

namespace {

// Only bytes 0x80..0xFF can arrive here, because a byte below 0x80 always decodes as ASCII; for
// example the stray byte 0xE9 becomes U+DCE9.
constexpr char16_t kRawBase = 0xDC00;  // U+DC80..U+DCFF carry the bytes 0x80..0xFF

bool IsRawByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// A code point past U+FFFF becomes a surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600, the
// high half is 0xD800 + 0x3D = 0xD83D and the low half is 0xDC00 + 0x200 = 0xDE00.
void PutUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// The byte count follows the range of the code point; for example U+00E9 gives 0xC0|0x03 = 0xC3,
// then 0x80|0x29 = 0xA9.
void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF are not well formed).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80..0xBF) or a byte from 0xF8 up cannot begin a sequence.
    return 0;
  }
  // A sequence cut short by the end of the text counts as malformed, so its lead byte is carried
  // raw.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The min check rejects overlong forms: C0 80 decodes to 0, which is below 0x80. ED A0 80
  // decodes to U+D800 and is rejected as a surrogate. Only the lead byte is then carried raw, and
  // decoding resumes at the next byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The bytes as GB18030, or nothing when they are not all valid GB18030.
bool Gb18030ToUtf8(std::string_view bytes, std::string& out) {
  iconv_t cd = ::iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv takes non-const char pointers, so the input is copied into a buffer it may advance
  // through.
  std::string in(bytes);
  // Room for four output bytes per input byte lets one iconv call convert the whole run.
  out.assign(in.size() * 4 + 4, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  ::iconv_close(cd);
  // An invalid or incomplete sequence makes iconv return -1 or leave input unread, and the whole
  // run is then refused.
  if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Each input byte yields at most one UTF-16 unit, and a four-byte sequence yields two, so
  // s.size() units always suffice.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    const size_t len = DecodeUtf8(s, i, cp);
    if (len == 0) {
      out.push_back(static_cast<char16_t>(kRawBase + static_cast<uint8_t>(s[i])));
      ++i;
    } else {
      PutUtf16(out, cp);
      i += len;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Pairs are joined first so that a valid low half is not taken for a carried byte: D83D DCA9
    // gives 0x10000 + 0xF400 + 0xA9 = U+1F4A9, not the byte 0xA9.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (IsRawByte(s[i])) {
      out.push_back(static_cast<char>(s[i] - kRawBase));
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    PutUtf8(out, c);
  }
  return out;
}

bool HasRawBytes(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // Pairs are skipped exactly as in Utf16ToUtf8, so the low half of a pair is never reported as
    // a carried byte.
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      ++i;
    } else if (IsRawByte(s[i])) {
      return true;
    }
  }
  return false;
}

std::string ReadableUtf8(std::string_view bytes) {
  std::u16string wide = Utf8ToUtf16(bytes);
  if (!HasRawBytes(wide)) return Utf16ToUtf8(wide);
  // GB18030 when every run of non-ASCII bytes decodes so on its own: a Chinese character of a
  // legacy name never takes an ASCII byte ("caf\xE9[" is Latin-1, not one character with '[').
  std::string gb;
  bool allGb = true;
  // The input is split into alternating runs of ASCII and non-ASCII bytes, and each non-ASCII run
  // is decoded on its own. The loop stops at the first run that fails.
  for (size_t i = 0; i < bytes.size() && allGb;) {
    size_t j = i;
    const bool ascii = static_cast<uint8_t>(bytes[i]) < 0x80;
    while (j < bytes.size() && (static_cast<uint8_t>(bytes[j]) < 0x80) == ascii) ++j;
    if (ascii) {
      gb.append(bytes.substr(i, j - i));
    } else {
      std::string part;
      allGb = Gb18030ToUtf8(bytes.substr(i, j - i), part);
      gb += part;
    }
    i = j;
  }
  if (allGb) return gb;
  // The carried unit minus kRawBase is the byte, and as a code point U+0080..U+00FF it is that
  // byte's Latin-1 character: 0xE9 becomes é. Parts that were well-formed UTF-8 stay as they were
  // decoded.
  for (auto& c : wide) {
    if (IsRawByte(c)) c = static_cast<char16_t>(c - kRawBase);  // Latin-1: the byte's value
  }
  return Utf16ToUtf8(wide);
}

// Going back to bytes first restores the carried bytes, so both overloads read the same name the
// same way.
std::string ReadableUtf8(std::u16string_view s) { return ReadableUtf8(Utf16ToUtf8(s)); }

}  // namespace quenlow
