/*
 * Parses strict decimal integers with std::from_chars and compares ASCII text without regard to
 * case.
 */
#include "mediart/strconv.h"

#include <charconv>
#include <strings.h>

namespace quenlow {

int StrToInt(const std::string& AText) {
  const char* first = AText.data();
  const char* last = first + AText.size();
  bool bad = AText.empty();
  // from_chars accepts a leading '-' but not '+', so a '+' is stepped over; "+" alone and "+-5"
  // stay bad.
  if (first != last && *first == '+') {  // from_chars takes '-' only
    ++first;
    bad = bad || first == last || *first == '-';
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, 10);
  // end != last rejects trailing text ("12a"); ec rejects text with no digits and values outside
  // int ("99999999999").
  if (bad || ec != std::errc() || end != last)
    throw EConvertError("'" + AText + "' is not a valid integer value");
  return value;
}

bool SameText(const std::string& A, const std::string& B) {
  // The sizes are compared first, so strncasecmp over A.size() bytes never runs past B.
  return A.size() == B.size() && ::strncasecmp(A.data(), B.data(), A.size()) == 0;
}

}  // namespace quenlow
