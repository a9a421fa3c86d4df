// UTF-8 / UTF-16 conversion for file names, stored names and URLs.
//
// Linux file names are byte strings that need not be valid UTF-8. So that such a name survives
// the trip through UTF-16 (the stored name of a container, the "unicode" protocol) byte for
// byte, every byte that is not part of a well-formed UTF-8 sequence is carried as the lone low
// surrogate U+DC00 + byte (U+DC80..U+DCFF), and turned back into that byte on the way out.
// For any byte string s: Utf16ToUtf8(Utf8ToUtf16(s)) == s.
#pragma once

#include <string>
#include <string_view>

namespace quenlow {

// UTF-8 to UTF-16; a byte outside a well-formed sequence becomes U+DC00 + byte.
std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8; a lone U+DC80..U+DCFF becomes its byte again, any other unpaired surrogate
// becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

// True when the UTF-16 text carries bytes of a name that was not valid UTF-8.
bool HasRawBytes(std::u16string_view s);

// Valid UTF-8 for showing a name to a person: a name that was not valid UTF-8 is read as
// GB18030 (the legacy encoding of Chinese file names, a superset of GBK and GB2312) when all of
// it decodes so, else each stray byte is shown as the Latin-1 character of that value. Never
// use the result as a path.
std::string ReadableUtf8(std::u16string_view s);
std::string ReadableUtf8(std::string_view bytes);

}  // namespace quenlow
