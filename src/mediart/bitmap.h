// A packed bitmap laid out like a device-independent bitmap: rows of 4-byte aligned length,
// stored bottom-up (scanline 0, the top row, lies at the highest address; consecutive scanlines
// lie at decreasing addresses). Pixel bytes follow the library format of the bitmap's format:
//   pf8bit  BGR8   (one byte: (msb) 2 bits blue, 3 green, 3 red (lsb))
//   pf15bit BGR555 (16-bit little-endian: (msb) 1 unused, 5 blue, 5 green, 5 red (lsb))
//   pf16bit BGR565 (16-bit little-endian: (msb) 5 blue, 6 green, 5 red (lsb))
//   pf24bit BGR24  (bytes blue, green, red)
//   pf32bit BGRA   (bytes blue, green, red, alpha)
#pragma once

#include <cstdint>
#include <vector>

namespace quenlow {

// Ordinals 3..7 are the five packed formats a bitmap can have.
enum class TBMPPixelFormat : int {
  pfDevice = 0, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom
};

class TBitmap {
 public:
  TBitmap() = default;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TBMPPixelFormat PixelFormat() const { return FPixelFormat; }
  // A change of size or format reallocates the pixels, all zero (black); setting the same
  // size keeps them. Negative sizes count as 0.
  void SetWidth(int AValue) { SetSize(AValue, FHeight); }
  void SetHeight(int AValue) { SetSize(FWidth, AValue); }
  void SetSize(int AWidth, int AHeight);
  // One of pf8bit..pf32bit (EAssertionFailed otherwise).
  void SetPixelFormat(TBMPPixelFormat AValue);

  // Bits per pixel of the format: 8, 16, 16, 24, 32.
  int BitsPerPixel() const;
  // Bytes per row: width * bits per pixel rounded up to a multiple of 32 bits.
  int RowSize() const;
  // Row ARow (0 = top); nullptr when the bitmap is empty or ARow is out of range.
  uint8_t* ScanLine(int ARow);
  const uint8_t* ScanLine(int ARow) const;
  // The lowest address of the pixel block (the bottom row), nullptr when empty.
  uint8_t* Bits() { return FBits.empty() ? nullptr : FBits.data(); }
  // Sets every byte to 0 (black).
  void Clear();

 private:
  void Reallocate();

  int FWidth = 0;
  int FHeight = 0;
  TBMPPixelFormat FPixelFormat = TBMPPixelFormat::pf24bit;
  std::vector<uint8_t> FBits;
};

// Bits per pixel of one of the five packed formats, 0 for any other.
int BitsPerPixelOf(TBMPPixelFormat AFormat);
// Row size in bytes (32-bit aligned) of AWidth pixels of ABitsPixel bits.
constexpr int DIBRowSize(int AWidth, int ABitsPixel) { return (AWidth * ABitsPixel + 31) / 32 * 4; }

}  // namespace quenlow
