// A null audio device paced by the wall clock, for headless measurements of A/V sync.
//
// SDL's own dummy device sleeps a whole number of milliseconds per buffer (23 ms for the
// 23.2 ms of a 1024-frame buffer at 44.1 kHz) and the sleep overshoots, so its clock runs a few
// per cent slower than real time; the video, which follows the audio clock within a frame,
// then saws through that frame. This device calls the same audio callback with the same
// buffers at absolute deadlines, so over a run it consumes sound exactly at real-time pace.
#pragma once

#include "mediart/libsdl.h"

namespace quenlow::paced_audio {

// Replaces the loader's audio entry points (open, pause, close, lock, unlock, mix) by this
// device's.
// The loader must be bound; call again after it is bound anew.
void Install(TSDLLoader& ALoader);

}  // namespace quenlow::paced_audio
