/*
 * Defines the AVFilter procedures that bind and unbind the libavfilter entry points listed in the
 * header.
 */
#include "mediart/avfilter_stubs.h"

namespace quenlow {
QUENLOW_FF_DEFINE_STUB_PROCS(AVFilter, QUENLOW_AVFILTER_STUBS)
}  // namespace quenlow
