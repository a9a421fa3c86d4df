/*
 * Defines the AVFormat procedures that bind and unbind the libavformat entry points listed in the
 * header.
 */
#include "mediart/avformat_stubs.h"

namespace quenlow {
QUENLOW_FF_DEFINE_STUB_PROCS(AVFormat, QUENLOW_AVFORMAT_STUBS)
}  // namespace quenlow
