/*
 * Expands the shared stub procedures for the device library's entry-point list.
 */
#include "mediart/avdevice_stubs.h"

namespace quenlow {
QUENLOW_FF_DEFINE_STUB_PROCS(AVDevice, QUENLOW_AVDEVICE_STUBS)
}  // namespace quenlow
