/*
 * Defines the libswresample entry-point pointers and their bind and unbind procedures from the
 * header's list.
 */
#include "mediart/swresample_stubs.h"

namespace quenlow {
QUENLOW_FF_DEFINE_STUB_PROCS(SwResample, QUENLOW_SWRESAMPLE_STUBS)
}  // namespace quenlow
