// Entry points of libswresample (audio resampling, format conversion and channel remixing),
// bound by name at load time.
// To add one: append X(name) to the list; the pointer ff::name, its binding and its
// unbinding follow. Only exported functions can be listed (not macros or static inlines).
#pragma once

#include <string>
#include <vector>

#include "mediart/ffheaders.h"
#include "mediart/ffstub.h"

// The first entry is the library's version call: the loader checks its major version before
// binding the rest.
#define QUENLOW_SWRESAMPLE_STUBS(X) \
  X(swresample_version) X(swresample_configuration) X(swr_get_class) X(swr_alloc) \
  X(swr_alloc_set_opts2) X(swr_init) X(swr_is_initialized) X(swr_close) X(swr_free) \
  X(swr_convert) X(swr_convert_frame) X(swr_config_frame) X(swr_get_delay) \
  X(swr_get_out_samples) X(swr_next_pts) X(swr_set_compensation) X(swr_set_channel_mapping) \
  X(swr_set_matrix) X(swr_build_matrix2) X(swr_drop_output) X(swr_inject_silence)

namespace ff {
QUENLOW_SWRESAMPLE_STUBS(QUENLOW_FF_DECLARE_STUB)
}  // namespace ff

namespace quenlow {
QUENLOW_FF_DECLARE_STUB_PROCS(SwResample)
}  // namespace quenlow
