// Floating-point exceptions are masked wherever media code runs: at start-up for the main
// thread, and by every thread the player starts (call MaskFPExceptions first thing).
#pragma once

namespace quenlow {

// Saves the start-up floating-point environment (once) and masks all exceptions.
void SaveAndMaskFPExceptions();
// Restores the environment saved by SaveAndMaskFPExceptions (shutdown).
void RestoreFPEnvironment();
// Masks all floating-point exceptions on the calling thread.
void MaskFPExceptions();

}  // namespace quenlow
