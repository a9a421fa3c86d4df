// Error texts come from the program's own table, whatever the installed library says.
#include <gtest/gtest.h>

#include "mediart/ffheaders.h"
#include "mediart/fferrors.h"

namespace {

TEST(PrintError, TextsByCode) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {-2, "No such file or directory"},
      {-10061, "Connection refused"},  // a socket code shares the text of -111
      {-111, "Connection refused"},
      {-10035, "WSAEWOULDBLOCK"},
      {-11004, "WSANO_DATA"},
      {-22, "Invalid argument / Invalid data found when processing input"},
      {-1, "Operation not permitted"},
      {-131, "State not recoverable"},
      {AVERROR_EOF, "End of file"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_OPTION_NOT_FOUND, "Option not found"},
      {AVERROR_MUXER_NOT_FOUND, "Muxer not found"},
      {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg, patches welcome"},
      {-7777, "Error number -7777 occurred"},
      {-41, "Error number -41 occurred"},  // gaps of the system table
      {-58, "Error number -58 occurred"},
      {0, "Error number 0 occurred"},
      {5, "Error number 5 occurred"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quenlow::print_error("movie.mp4", c.code), std::string("movie.mp4: ") + c.text)
        << c.code;
}

}  // namespace
