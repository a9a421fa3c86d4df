/*
 * Converts between UTF-8 and UTF-16 by decoding each sequence to a code point and re-encoding it.
 * Damaged input never stops the conversion; it yields U+FFFD at the damaged spot. Code points
 * above U+FFFF become surrogate pairs in UTF-16 and four-byte sequences in UTF-8.
 */
#include "mediaio/utf.h"

#include <cstdint>

namespace quenlow {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void PutWide(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // For U+1F600: subtracting 0x10000 leaves 0xF600. The high unit is 0xD800+0x3D = 0xD83D and
    // the low unit is 0xDC00+0x200 = 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void PutUTF8(std::string& out, char32_t cp) {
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

}  // namespace

std::u16string UTF8ToWide(std::string_view AText) {
  std::u16string out;
  out.reserve(AText.size());
  size_t i = 0;
  const size_t n = AText.size();
  while (i < n) {
    const auto b0 = static_cast<uint8_t>(AText[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int len;
    char32_t cp, min;
    // The lead byte gives the length and its payload bits. A stray continuation byte (0x80 to
    // 0xBF) and 0xF8 to 0xFF fall to the else branch.
    if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    int got = 1;
    while (got < len && i + got < n && (static_cast<uint8_t>(AText[i + got]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<uint8_t>(AText[i + got]) & 0x3F);
      ++got;
    }
    // This rejects overlong forms (C0 80 decodes to 0, below min 0x80), values above U+10FFFF,
    // encoded surrogates and sequences cut short. For E2 82 followed by 'A', got is 2, so one
    // U+FFFD is written and 'A' is read next.
    if (got < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      i += got;  // the bytes that looked like one sequence become one replacement
      continue;
    }
    PutWide(out, cp);
    i += len;
  }
  return out;
}

std::string WideToUTF8(std::u16string_view AText) {
  std::string out;
  // Each UTF-16 unit needs at most three bytes; a pair of two units needs four.
  out.reserve(AText.size() * 3);
  for (size_t i = 0; i < AText.size(); ++i) {
    char32_t c = AText[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 &&
        AText[i + 1] <= 0xDFFF) {
      // This is the inverse of PutWide: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (AText[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    PutUTF8(out, c);
  }
  return out;
}

}  // namespace quenlow
