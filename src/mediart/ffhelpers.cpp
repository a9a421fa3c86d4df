/*
 * Turns error codes and timestamps into text over the bound utility pointers; AvErr2Str formats
 * locally when av_strerror is not yet bound.
 */
#include "mediart/ffhelpers.h"

#include <cinttypes>

#include "mediart/ffstub.h"

namespace quenlow {

std::string AvErr2Str(int errnum) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  if (ff::av_strerror && ff::av_strerror(errnum, buf, sizeof buf) == 0) return buf;
  if (ff::av_strerror) return buf;  // the library's "Error number %d occurred"
  return Format("Error number %d occurred", errnum);
}

std::string AvTs2Str(int64_t ts) {
  if (ts == AV_NOPTS_VALUE) return "NOPTS";
  return Format("%" PRId64, ts);
}

std::string AvTs2TimeStr(int64_t ts, AVRational tb) {
  if (ts == AV_NOPTS_VALUE) return "NOPTS";
  // Seconds are the time base as a double times ts: tb 1/1000 and ts 1500 give "1.5".
  return Format("%.6g", av_q2d(tb) * static_cast<double>(ts));
}

}  // namespace quenlow
