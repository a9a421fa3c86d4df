/*
 * Defines the libswscale entry-point pointers and their bind and unbind procedures from the
 * header's list.
 */
#include "mediart/swscale_stubs.h"

namespace quenlow {
QUENLOW_FF_DEFINE_STUB_PROCS(SwScale, QUENLOW_SWSCALE_STUBS)
}  // namespace quenlow
