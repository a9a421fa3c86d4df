/*
 * Reads and checks the equaliser filters' arguments and sends their messages to the media
 * library's log. parse_equalizer_args trims each field with TrimField and reads it with
 * ParseFilterInt. It then resolves any identifiers through TFilterVariables, and only after that
 * stores the values. check_value later keeps a variable within -100..100 and logs when it has to
 * clamp.
 */
#include "player/filter_args.h"

#include <climits>

#include "mediart/avutil_stubs.h"
#include "mediart/ffstub.h"
#include "mediart/myutils.h"

namespace quenlow {

TFilterLog FilterLogToAVLog(void* AReporter) {
  return [AReporter](int ALevel, const std::string& AMsg) {
    if (ff::av_log) ff::av_log(AReporter, ALevel, "%s", AMsg.c_str());
  };
}

void FilterLog(const TFilterLog& ALog, int ALevel, const std::string& AMsg) {
  if (ALog) ALog(ALevel, AMsg);
}

std::string TrimField(const std::string& AText) {
  size_t b = 0, e = AText.size();
  while (b < e && static_cast<unsigned char>(AText[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(AText[e - 1]) <= ' ') --e;
  return AText.substr(b, e - b);
}

bool ParseFilterInt(const std::string& AText, int32_t& AValue, std::string& AError) {
  size_t i = 0;
  bool negative = false;
  // A lone sign with no digits fails, because ok is false when nothing follows it.
  if (i < AText.size() && (AText[i] == '+' || AText[i] == '-')) negative = AText[i++] == '-';
  int64_t v = 0;
  bool ok = i < AText.size();
  for (; ok && i < AText.size(); ++i) {
    const char c = AText[i];
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    v = v * 10 + (c - '0');
    // The limit is INT32_MAX + 1 so that -2147483648 still passes; the int64 accumulator cannot
    // overflow before the loop stops.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) ok = false;
  }
  if (ok) v = negative ? -v : v;
  // A positive 2147483648 passed the digit loop and is refused here.
  if (!ok || v < INT32_MIN || v > INT32_MAX) {
    AError = "'" + AText + "' is not a valid integer value";
    return false;
  }
  AValue = static_cast<int32_t>(v);
  return true;
}

int parse_equalizer_args(const std::string& AArgs, TFilterVariables& AVariables,
                         const TFilterLog& ALog, TFilterValueRef& AFirst,
                         TFilterValueRef& ASecond) {
  std::string rest = AArgs;
  std::string fields[4];
  for (int i = 0; i < 3; ++i) fields[i] = TrimField(Fetch(rest, ":"));
  fields[3] = TrimField(rest);

  bool given[4] = {};
  int32_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (fields[i].empty()) continue;
    std::string error;
    if (!ParseFilterInt(fields[i], values[i], error)) {
      FilterLog(ALog, FILTER_LOG_ERROR, Format("failed to parsing parameters: %s\n", error.c_str()));
      return -1;
    }
    given[i] = true;
  }

  // Copies are changed so that an unknown identifier leaves AFirst and ASecond as they were.
  TFilterValueRef first = AFirst, second = ASecond;
  TFilterValueRef* targets[2] = {&first, &second};
  for (int i = 2; i < 4; ++i) {
    if (!given[i] || values[i] == 0) continue;
    TFilterValueRef v = AVariables.Find(values[i]);
    if (!v) {
      FilterLog(ALog, FILTER_LOG_ERROR,
                Format("failed to parsing parameters: no variable with identifier %d\n", values[i]));
      return -1;
    }
    *targets[i - 2] = std::move(v);
  }
  // Values are stored after the replacements, so with "1:2:7:0" the 1 goes into variable 7 and the
  // 2 into the filter's own second variable.
  if (given[0]) first->store(values[0], std::memory_order_relaxed);
  if (given[1]) second->store(values[1], std::memory_order_relaxed);
  AFirst = std::move(first);
  ASecond = std::move(second);
  return 0;
}

int32_t check_value(TFilterValue& AValue, const char* AName, const TFilterLog& ALog,
                    bool& AClamped) {
  const int32_t v = AValue.load(std::memory_order_relaxed);
  // Example: 150 is stored back as 100, AClamped becomes true and the message is logged.
  AClamped = v < -100 || v > 100;
  if (!AClamped) return v;
  const int32_t forced = v < -100 ? -100 : 100;
  AValue.store(forced, std::memory_order_relaxed);
  FilterLog(ALog, FILTER_LOG_ERROR, Format("Invalid %s value %d, force to %d\n", AName, v, forced));
  return forced;
}

}  // namespace quenlow
