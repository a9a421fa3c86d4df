// Decoder of text constants kept enciphered in the program.
#pragma once

#include <string>
#include <string_view>

#include "utf/convert_error.h"

namespace quenlow {

// A stored text that is not hexadecimal raises EConvertError.

// Stored form: 8 hex digits giving the length L in UTF-16 units, then the hex bytes of the
// UTF-16LE text (zero-filled to 16-byte blocks) encrypted with AES-256-ECB under the fixed key.
std::u16string DeStr(std::string_view value);
// The inverse, for whoever prepares such constants.
std::string EnStr(std::u16string_view text);

}  // namespace quenlow
