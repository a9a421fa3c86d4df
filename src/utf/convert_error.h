// The one conversion error of the whole program: a text is not a number of the expected kind.
// Header only, so every layer (the containers' stored texts, the media options and filters)
// raises and catches the same class without linking to the others.
#pragma once

#include <stdexcept>

namespace quenlow {

// what() is "'<text>' is not a valid integer value".
class EConvertError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace quenlow
