// Text-to-number conversion with the conversion error the option and filter parsers report.
#pragma once

#include <stdexcept>
#include <string>

namespace quenlow {

// A text is not a number of the expected kind; what() is "'<text>' is not a valid integer value".
class EConvertError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A signed 32-bit decimal integer: an optional sign and digits, nothing else (no blanks, no
// base prefix). Anything else, or a value out of range, raises EConvertError.
int StrToInt(const std::string& AText);

// Compares two ASCII texts without regard to case.
bool SameText(const std::string& A, const std::string& B);

}  // namespace quenlow
