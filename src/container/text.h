// The small text helpers the container code shares, with the UTF-8 / UTF-16 conversion.
#pragma once

#include <string>
#include <string_view>

#include "utf/utf.h"

namespace quenlow {

// Upper-case hexadecimal text of a byte range ("0123456789ABCDEF", in byte order).
std::string BytesToHex(const unsigned char* data, size_t len);

// Upper-cases the ASCII letters only.
std::string AsciiUpper(std::string s);
std::u16string AsciiUpper(std::u16string s);
// True when the two texts are equal ignoring the case of ASCII letters.
bool SameTextAscii(std::u16string_view a, std::u16string_view b);
bool SameTextAscii(std::string_view a, std::string_view b);

// File-name pieces, with the rules of the classic path helpers: the extension runs from the
// last '.' after the last '/' (dot included), the directory keeps its trailing '/'.
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& ext);

}  // namespace quenlow
