// Every bound entry point of the media libraries and the C library: include this and call
// ff::<name>(...). A direct call of the library function does not link (nothing is linked),
// which keeps the binaries free of any dependency on the media libraries.
#pragma once

#include "mediart/avcodec_stubs.h"
#include "mediart/avdevice_stubs.h"
#include "mediart/avfilter_stubs.h"
#include "mediart/avformat_stubs.h"
#include "mediart/avutil_stubs.h"
#include "mediart/ffhelpers.h"
#include "mediart/myutil_stubs.h"
#include "mediart/swresample_stubs.h"
#include "mediart/swscale_stubs.h"
