// Text-to-number conversion with the conversion error the option and filter parsers report.
#pragma once

#include <string>

#include "utf/convert_error.h"

namespace quenlow {

// A signed 32-bit decimal integer: an optional sign and digits, nothing else (no blanks, no
// base prefix). Anything else, or a value out of range, raises EConvertError.
int StrToInt(const std::string& AText);

// Compares two ASCII texts without regard to case.
bool SameText(const std::string& A, const std::string& B);

}  // namespace quenlow
