/*
 * Implements the pixel storage of TBitmap. The size and format setters clamp or check their input,
 * return early when nothing changes, and otherwise reallocate a zero-filled buffer of RowSize
 * bytes per row times the height. ScanLine maps top-based row numbers onto the bottom-up layout.
 */
#include "mediart/bitmap.h"

#include <algorithm>

#include "mediart/ffstub.h"

namespace quenlow {

int BitsPerPixelOf(TBMPPixelFormat AFormat) {
  switch (AFormat) {
    case TBMPPixelFormat::pf8bit: return 8;
    case TBMPPixelFormat::pf15bit: return 16;
    case TBMPPixelFormat::pf16bit: return 16;
    case TBMPPixelFormat::pf24bit: return 24;
    case TBMPPixelFormat::pf32bit: return 32;
    default: return 0;
  }
}

void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  Reallocate();
}

void TBitmap::SetPixelFormat(TBMPPixelFormat AValue) {
  MediaAssert(BitsPerPixelOf(AValue) != 0, "unsupported bitmap pixel format", "Src/FFUtils");
  if (AValue == FPixelFormat) return;
  FPixelFormat = AValue;
  Reallocate();
}

int TBitmap::BitsPerPixel() const { return BitsPerPixelOf(FPixelFormat); }

int TBitmap::RowSize() const { return DIBRowSize(FWidth, BitsPerPixel()); }

uint8_t* TBitmap::ScanLine(int ARow) {
  if (ARow < 0 || ARow >= FHeight || FBits.empty()) return nullptr;
  // Row 0 is the last stored row. With height 3 and 32-byte rows, row 0 starts at offset 64 and
  // row 2 at offset 0. Both factors are widened to size_t before multiplying, so large images do
  // not overflow int.
  return FBits.data() + static_cast<size_t>(FHeight - 1 - ARow) * static_cast<size_t>(RowSize());
}

const uint8_t* TBitmap::ScanLine(int ARow) const {
  // The cast only reuses the non-const address computation; nothing is written through it.
  return const_cast<TBitmap*>(this)->ScanLine(ARow);
}

void TBitmap::Clear() { std::fill(FBits.begin(), FBits.end(), 0); }

void TBitmap::Reallocate() {
  // Width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes per row, so a 10x3 bitmap allocates
  // 96 zero bytes. A width or height of 0 gives an empty vector, which makes ScanLine and Bits
  // return nullptr.
  FBits.assign(static_cast<size_t>(RowSize()) * static_cast<size_t>(FHeight), 0);
}

}  // namespace quenlow
