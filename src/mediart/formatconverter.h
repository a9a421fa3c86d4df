// Converts a decoded picture of any pixel format into a packed RGB picture of one of the five
// bitmap formats and into the converter's bitmap (bottom-up rows, see bitmap.h), and an edited
// bitmap back into a picture of the original format. Used for the frame snapshot and the
// per-frame video hook: PictureToRGB(..., true), edit Bitmap(), BitmapToRGB, RGBToPicture.
// One converter is used by one thread at a time.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "mediart/bitmap.h"
#include "mediart/ffheaders.h"

namespace quenlow {

// A picture: up to four planes with their line sizes (bytes per row).
struct TAVPicture {
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int linesize[4] = {0, 0, 0, 0};
};
// The first four planes of a frame.
TAVPicture PictureOf(const AVFrame* AFrame);

// The description of the current RGB picture, like the platform's BITMAP record.
struct TDIBInfo {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;
  uint16_t bmPlanes = 0;
  uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;
};

// Invalid bits per pixel or bitmap format ("Invalid BitsPixel %d" / "Invalid PixelFormat %d").
class EFormatConverterError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Bits per pixel and library format of the bitmap formats (index: ordinal 3..7).
int CBitsPixel(TBMPPixelFormat AFormat);
AVPixelFormat CAVPixFmt(TBMPPixelFormat AFormat);

class TFormatConverter {
 public:
  TFormatConverter();
  ~TFormatConverter();
  TFormatConverter(const TFormatConverter&) = delete;
  TFormatConverter& operator=(const TFormatConverter&) = delete;

  int BitsPixel() const { return FBitsPixel; }
  // 8, 15, 16, 24, 32 select the bitmap formats 8-, 15-, 16-, 24-, 32-bit; the same bits per
  // pixel as now (16 while 15-bit is current) changes nothing; other values raise.
  void SetBitsPixel(int AValue);
  TBMPPixelFormat BMPPixFmt() const { return FBMPPixFmt; }
  // pf8bit..pf32bit; other values raise "Invalid PixelFormat %d".
  void SetBMPPixFmt(TBMPPixelFormat AValue);
  AVPixelFormat AVPixFmt() const { return FAVPixFmt; }

  // Converts picture (pix_fmt, width x height) into the RGB picture and sizes the bitmap to it.
  // A picture already in the bitmap format, of even width and height and with 32-bit aligned
  // rows, is used as it is (RGBPictureRef then describes the caller's pixels, which must stay
  // valid while they are used). With ARGBToBitmap the RGB picture is copied into the bitmap.
  // False with LastErrMsg when the scaler cannot convert; RGBPictureRef is then null.
  bool PictureToRGB(const TAVPicture* picture, AVPixelFormat pix_fmt, int width, int height,
                    bool ARGBToBitmap);
  // Copies between the RGB picture and the bitmap (row r of the picture <-> scanline r).
  // Both require an RGB picture (EAssertionFailed otherwise).
  void RGBToBitmap();
  void BitmapToRGB();
  // Converts the RGB picture back into picture (pix_fmt, width x height). Requires an RGB
  // picture of that size (EAssertionFailed otherwise); false with LastErrMsg when the scaler cannot convert.
  bool RGBToPicture(TAVPicture* picture, AVPixelFormat pix_fmt, int width, int height);

  TBitmap& Bitmap() { return FBitmap; }
  const TDIBInfo* GetDIB() const { return &FDIB; }
  const TAVPicture* GetRGBPicture() const { return &FRGBPicture; }
  // The RGB picture produced last: the converter's own or the caller's; nullptr after a reset
  // or a failure.
  const TAVPicture* RGBPictureRef() const { return FRGBPictureRef; }
  int RGBBufSize() const { return FRGBBufSize; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }

  // Forgets the RGB picture and takes bits per pixel and library format from the bitmap format
  // (the buffer and the scaler contexts are kept).
  void ResetFormat();

 private:
  int CopyRows() const;

  int FBitsPixel = 0;
  AVPixelFormat FAVPixFmt = AV_PIX_FMT_NONE;
  TBMPPixelFormat FBMPPixFmt = TBMPPixelFormat::pf24bit;
  TBitmap FBitmap;
  TDIBInfo FDIB;
  uint8_t* FRGBBuffer = nullptr;
  int FRGBBufSize = 0;
  TAVPicture FRGBPicture;
  TAVPicture FCallerPicture;  // the caller's picture, when it needed no conversion
  const TAVPicture* FRGBPictureRef = nullptr;
  SwsContext* FtoRGB_convert_ctx = nullptr;
  SwsContext* FfromRGB_convert_ctx = nullptr;
  std::string FLastErrMsg;
};

}  // namespace quenlow
