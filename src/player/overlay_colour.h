// The colours of pictures copied into a YV12 overlay: the SDL in use turns the overlay's YUV into
// RGB by a fixed rule (classic SDL's software overlay by full-range BT.601 with its own
// coefficients; sdl12-compat's textures and XVideo adaptors by limited-range BT.601), so the copy
// re-encodes each picture for that rule from the range and matrix its frame declares.
#pragma once

#include <cstdint>
#include <vector>

namespace quenlow {

// How the overlay's YUV becomes RGB on the screen.
enum class TOverlayDecode {
  Bt601Limited,     // sdl12-compat (SDL 2 textures), XVideo adaptors
  ClassicSoftware,  // classic SDL 1.2 without a hardware overlay: Y as is, chroma by its tables
};

// Re-encoding of one kind of picture for one overlay rule, as lookup tables (fixed point, 6
// fractional bits).
struct TOverlayColourMap {
  bool Identity = true;  // the picture's own values show right: a plain copy
  int LumaScale = 16384;  // the luma factor in 14 fractional bits
  int16_t LumaCb[256], LumaCr[256];  // the chroma share of the luma, with its offset
  int16_t CbCb[256], CbCr[256], CrCb[256], CrCr[256];
};

// AColorRange and AColorSpace are the frame's AVColorRange and AVColorSpace; unspecified means
// limited range, and BT.709 for pictures at least 720 lines high, BT.601 below.
// AFromOverlay: the way back, from the overlay's values to the picture's own.
void BuildOverlayColourMap(TOverlayColourMap& AMap, int AColorRange, int AColorSpace, int AHeight,
                           TOverlayDecode ADecode, bool AFromOverlay = false);

// Copies a YUV 4:2:0 picture (planes Y, U, V; line sizes may be negative) of AWidth x AHeight
// (both even) into the overlay's planes, re-encoding it by AMap in the same pass.
void CopyToOverlay(const TOverlayColourMap& AMap, const uint8_t* const ASrc[3],
                   const int ASrcLinesize[3], uint8_t* const ADst[3], const int ADstLinesize[3],
                   int AWidth, int AHeight, std::vector<int16_t>& AScratch);

}  // namespace quenlow
