// Entry points of libavdevice (device registration), bound by name at load time.
// To add one: append X(name) to the list; the pointer ff::name, its binding and its
// unbinding follow. Only exported functions can be listed (not macros or static inlines).
#pragma once

#include <string>
#include <vector>

#include "mediart/ffheaders.h"
#include "mediart/ffstub.h"

// The first entry is the library's version call: the loader checks its major version before
// binding the rest.
#define QUENLOW_AVDEVICE_STUBS(X) \
  X(avdevice_version) X(avdevice_configuration) X(avdevice_license) X(avdevice_register_all)

namespace ff {
QUENLOW_AVDEVICE_STUBS(QUENLOW_FF_DECLARE_STUB)
}  // namespace ff

namespace quenlow {
QUENLOW_FF_DECLARE_STUB_PROCS(AVDevice)
}  // namespace quenlow
