/*
 * Defines the AVUtil procedures that bind and unbind the libavutil entry points listed in the
 * header.
 */
#include "mediart/avutil_stubs.h"

namespace quenlow {
QUENLOW_FF_DEFINE_STUB_PROCS(AVUtil, QUENLOW_AVUTIL_STUBS)
}  // namespace quenlow
