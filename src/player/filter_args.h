// Argument reading and logging shared by the in-process filters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "player/filter_variables.h"

namespace quenlow {

// Log levels of the media library that the filters report at.
inline constexpr int FILTER_LOG_ERROR = 16;
inline constexpr int FILTER_LOG_DEBUG = 48;

// Where the filters' messages go: a media-library log level (FILTER_LOG_ERROR or
// FILTER_LOG_DEBUG) and one message that ends in "\n", exactly as the library's own log call
// would receive it. The engine passes FilterLogToAVLog() so the messages take the same way as
// the library's; an empty function drops them.
using TFilterLog = std::function<void(int ALevel, const std::string& AMsg)>;

// A sink that hands each message to the bound av_log (dropped while av_log is unbound).
TFilterLog FilterLogToAVLog(void* AReporter = nullptr);

// Removes leading and trailing characters up to and including the space (control codes too).
std::string TrimField(const std::string& AText);

// Reads a whole text as a signed 32-bit decimal integer (optional sign, digits only). On
// failure returns false and puts the reason into AError ("'x' is not a valid integer value").
bool ParseFilterInt(const std::string& AText, int32_t& AValue, std::string& AError);

// Reads the equaliser argument shape "v1:v2:id1:id2" for the two variables AFirst and ASecond,
// which on entry refer to the filter's own storage. Fields are split from the left at ":",
// trimmed and may be empty; the fourth field is the rest of the text. A non-empty third or
// fourth field other than 0 is a TFilterVariables identifier that replaces the variable; a
// non-empty first or second field is then stored into the (possibly replaced) variable.
// Returns 0, or -1 after logging "failed to parsing parameters: %s\n" when a field is no
// integer or an identifier is unknown (the variables are left untouched then).
int parse_equalizer_args(const std::string& AArgs, TFilterVariables& AVariables,
                         const TFilterLog& ALog, TFilterValueRef& AFirst,
                         TFilterValueRef& ASecond);

// Reads one equaliser variable; a value outside -100..100 is replaced by the nearest bound,
// which is stored back and logged as "Invalid <AName> value %d, force to %d\n". Returns the
// (clamped) value; AClamped tells whether it had to be clamped.
int32_t check_value(TFilterValue& AValue, const char* AName, const TFilterLog& ALog,
                    bool& AClamped);

void FilterLog(const TFilterLog& ALog, int ALevel, const std::string& AMsg);

}  // namespace quenlow
