// Texts of the media libraries' error codes: the library's own codes, the negated system error
// numbers and the negated socket error numbers of older network stacks, from a fixed table of
// this program (independent of the installed library's wording).
#pragma once

#include <string>

namespace quenlow {

// The table's text for errnum, or nullptr when the code has no entry.
const char* ErrorText(int errnum);

// filename + ": " + the text of errnum; a code without entry gives "Error number %d occurred".
std::string print_error(const std::string& filename, int errnum);

}  // namespace quenlow
