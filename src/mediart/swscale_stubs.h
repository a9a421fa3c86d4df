// Entry points of libswscale (scaling and pixel-format conversion), bound by name at load
// time.
// To add one: append X(name) to the list; the pointer ff::name, its binding and its
// unbinding follow. Only exported functions can be listed (not macros or static inlines).
#pragma once

#include <string>
#include <vector>

#include "mediart/ffheaders.h"
#include "mediart/ffstub.h"

// The first entry is the library's version call: the loader checks its major version before
// binding the rest.
#define QUENLOW_SWSCALE_STUBS(X) \
  X(swscale_version) X(swscale_configuration) X(sws_get_class) X(sws_alloc_context) \
  X(sws_init_context) X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) \
  X(sws_scale) X(sws_scale_frame) X(sws_isSupportedInput) X(sws_isSupportedOutput) \
  X(sws_isSupportedEndiannessConversion) X(sws_setColorspaceDetails) \
  X(sws_getColorspaceDetails) X(sws_getCoefficients) X(sws_getDefaultFilter) X(sws_freeFilter)

namespace ff {
QUENLOW_SWSCALE_STUBS(QUENLOW_FF_DECLARE_STUB)
}  // namespace ff

namespace quenlow {
QUENLOW_FF_DECLARE_STUB_PROCS(SwScale)
}  // namespace quenlow
