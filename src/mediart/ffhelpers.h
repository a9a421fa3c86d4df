// Replacements for library conveniences that are macros or static inlines calling exported
// functions (av_err2str, avio_tell, av_ts2str, av_opt_set_int_list): written over the bound
// pointers. Pure header inlines with no library call (av_q2d, av_make_q, av_cmp_q, ...) can be
// used as they are.
#pragma once

#include <climits>
#include <string>

#include "mediart/avformat_stubs.h"
#include "mediart/avutil_stubs.h"

namespace quenlow {

// Text for an FFmpeg error code (av_err2str). Works before the utility library is bound.
std::string AvErr2Str(int errnum);

// Current position of an IO context (avio_tell).
inline int64_t AvioTell(AVIOContext* s) { return ff::avio_seek(s, 0, SEEK_CUR); }

// Timestamp as text: "NOPTS" or the integer (av_ts2str).
std::string AvTs2Str(int64_t ts);
// Timestamp in seconds of time base tb: "NOPTS" or "%.6g" (av_ts2timestr).
std::string AvTs2TimeStr(int64_t ts, AVRational tb);

// Sets a binary option from a list of values ended by term (av_opt_set_int_list).
template <class T>
int AvOptSetIntList(void* obj, const char* name, const T* list, T term, int flags) {
  size_t len = 0;  // counted here: av_int_list_length_for_size is gone from libavutil 61
  if (list)
    while (list[len] != term) ++len;
  if (len > INT_MAX / sizeof(T)) return AVERROR(EINVAL);
  return ff::av_opt_set_bin(obj, name, reinterpret_cast<const uint8_t*>(list),
                            static_cast<int>(len * sizeof(T)), flags);
}

}  // namespace quenlow
