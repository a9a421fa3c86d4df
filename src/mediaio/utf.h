// UTF-8 / UTF-16 conversions of the media input adapters (file names and URLs).
#pragma once

#include <string>
#include <string_view>

namespace quenlow {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string UTF8ToWide(std::string_view AText);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUTF8(std::u16string_view AText);

}  // namespace quenlow
