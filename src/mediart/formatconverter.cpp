/*
 * Converts decoded pictures into a packed bitmap layout chosen by bits per pixel, copies them into
 * a bitmap object, and converts back. SetBitsPixel and SetBMPPixFmt pick the layout and call
 * ResetFormat, which drops the current RGB picture. PictureToRGB must run first: it points
 * FRGBPictureRef at the caller's own picture, when that already has the layout, or at FRGBPicture
 * converted into an owned buffer, and fills FDIB. RGBToBitmap, BitmapToRGB and RGBToPicture then
 * work on that picture, while the buffer and both scaler contexts are reused across calls.
 */
#include "mediart/formatconverter.h"

#include <algorithm>
#include <cstring>

#include "mediart/ff_stubs.h"

namespace quenlow {

namespace {

const char* const kUnit = "Src/FFUtils";

// The scaler's fast YUV-to-RGB converters write whole blocks of 8 pixels and skip the last
// pixels of a row whose line size has no room for a whole block (a 642-pixel row of 1926
// bytes keeps 2 pixels of stale memory). Accurate rounding selects the general path, which
// writes every pixel.
// The scaler reads and writes a few bytes past the last row of a packed picture (whole SIMD
// words): the buffer has this much room behind the picture.
constexpr size_t kPadding = AV_INPUT_BUFFER_PADDING_SIZE;

// Used only toward the bitmap layout; the way back in RGBToPicture uses SWS_BICUBIC alone.
constexpr int kToRGBFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

bool IsBitmapFormat(TBMPPixelFormat AFormat) {
  // Accepts every value from pf8bit to pf32bit; SetBMPPixFmt rejects anything outside that range.
  const int v = static_cast<int>(AFormat);
  return v >= static_cast<int>(TBMPPixelFormat::pf8bit) &&
         v <= static_cast<int>(TBMPPixelFormat::pf32bit);
}

}  // namespace

int CBitsPixel(TBMPPixelFormat AFormat) { return BitsPerPixelOf(AFormat); }

AVPixelFormat CAVPixFmt(TBMPPixelFormat AFormat) {
  // Each bitmap format maps to a packed format in blue-green-red order; any other value gives
  // AV_PIX_FMT_NONE.
  switch (AFormat) {
    case TBMPPixelFormat::pf8bit: return AV_PIX_FMT_BGR8;
    case TBMPPixelFormat::pf15bit: return AV_PIX_FMT_BGR555;
    case TBMPPixelFormat::pf16bit: return AV_PIX_FMT_BGR565;
    case TBMPPixelFormat::pf24bit: return AV_PIX_FMT_BGR24;
    case TBMPPixelFormat::pf32bit: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
  }
}

TAVPicture PictureOf(const AVFrame* AFrame) {
  TAVPicture p;
  // Copies the four plane pointers and line sizes only; the pixels stay in the frame's buffers,
  // which must outlive the result.
  for (int i = 0; i < 4; ++i) {
    p.data[i] = AFrame->data[i];
    p.linesize[i] = AFrame->linesize[i];
  }
  return p;
}

TFormatConverter::TFormatConverter() { ResetFormat(); }

TFormatConverter::~TFormatConverter() {
  // Frees only while the library functions are still bound; the buffer and both cached contexts
  // live until here.
  if (ff::av_free) ff::av_free(FRGBBuffer);
  if (ff::sws_freeContext) {
    ff::sws_freeContext(FtoRGB_convert_ctx);
    ff::sws_freeContext(FfromRGB_convert_ctx);
  }
}

void TFormatConverter::ResetFormat() {
  // Dropping FRGBPictureRef makes RGBToBitmap, BitmapToRGB and RGBToPicture fail their assertion
  // until the next PictureToRGB; buffer and contexts are kept.
  FDIB = TDIBInfo();
  FRGBPicture = TAVPicture();
  FRGBPictureRef = nullptr;
  FBitsPixel = CBitsPixel(FBMPPixFmt);
  FAVPixFmt = CAVPixFmt(FBMPPixFmt);
  FBitmap.SetPixelFormat(FBMPPixFmt);
}

void TFormatConverter::SetBitsPixel(int AValue) {
  // An unchanged value keeps the current picture; an unsupported one throws before any state
  // changes.
  if (AValue == FBitsPixel) return;
  switch (AValue) {
    case 8: FBMPPixFmt = TBMPPixelFormat::pf8bit; break;
    case 15: FBMPPixFmt = TBMPPixelFormat::pf15bit; break;
    case 16: FBMPPixFmt = TBMPPixelFormat::pf16bit; break;
    case 24: FBMPPixFmt = TBMPPixelFormat::pf24bit; break;
    case 32: FBMPPixFmt = TBMPPixelFormat::pf32bit; break;
    default: throw EFormatConverterError(Format("Invalid BitsPixel %d", AValue));
  }
  ResetFormat();
}

void TFormatConverter::SetBMPPixFmt(TBMPPixelFormat AValue) {
  if (AValue == FBMPPixFmt) return;
  if (!IsBitmapFormat(AValue))
    throw EFormatConverterError(Format("Invalid PixelFormat %d", static_cast<int>(AValue)));
  FBMPPixFmt = AValue;
  ResetFormat();
}

bool TFormatConverter::PictureToRGB(const TAVPicture* picture, AVPixelFormat pix_fmt, int width,
                                    int height, bool ARGBToBitmap) {
  // The bitmap takes the new size even when the conversion below fails.
  FBitmap.SetSize(width, height);

  const TAVPicture* rgb;
  // The caller's picture is used as it is when it already has the target format, even dimensions
  // and rows of exactly the bitmap row size; only its pointers are kept, so its buffers must stay
  // alive while it is used, and BitmapToRGB writes into them.
  if (pix_fmt == FAVPixFmt && width % 2 == 0 && height % 2 == 0 &&
      picture->linesize[0] == DIBRowSize(width, FBitsPixel)) {
    FCallerPicture = *picture;
    rgb = &FCallerPicture;
  } else {
    // Alignment 1 packs rows without gaps: 640x480 at 24 bits needs 640 * 3 * 480 = 921600 bytes
    // in rows of 1920. The buffer is replaced only when too small, and gets kPadding bytes beyond
    // the recorded size.
    const int size = ff::av_image_get_buffer_size(FAVPixFmt, width, height, 1);
    if (size > 0) {
      if (FRGBBuffer && FRGBBufSize < size) {
        ff::av_free(FRGBBuffer);
        FRGBBuffer = nullptr;
      }
      if (!FRGBBuffer) {
        FRGBBuffer = static_cast<uint8_t*>(ff::av_mallocz(static_cast<size_t>(size) + kPadding));
        FRGBBufSize = FRGBBuffer ? size : 0;
      }
    }
    SwsContext* ctx = nullptr;
    if (size > 0 && FRGBBuffer) {
      ff::av_image_fill_arrays(FRGBPicture.data, FRGBPicture.linesize, FRGBBuffer, FAVPixFmt,
                               width, height, 1);
      // The cache frees the previous context when it makes a new one, also when that fails.
      ctx = FtoRGB_convert_ctx =
          ff::sws_getCachedContext(FtoRGB_convert_ctx, width, height, pix_fmt, width, height,
                                   FAVPixFmt, kToRGBFlags, nullptr, nullptr, nullptr);
    }
    // A non-positive size, a failed allocation or a failed context all end here, leaving no RGB
    // picture.
    if (!ctx) {
      FRGBPictureRef = nullptr;
      FLastErrMsg = "Cannot initialize the toRGB conversion context";
      return false;
    }
    ff::sws_scale(ctx, picture->data, picture->linesize, 0, height,
                  FRGBPicture.data, FRGBPicture.linesize);
    rgb = &FRGBPicture;
  }

  FRGBPictureRef = rgb;
  // Row size and data come from whichever picture was chosen, so bmWidthBytes may differ from the
  // bitmap's own row size.
  FDIB.bmType = 0;
  FDIB.bmWidth = width;
  FDIB.bmHeight = height;
  FDIB.bmWidthBytes = rgb->linesize[0];
  FDIB.bmPlanes = 1;
  FDIB.bmBitsPixel = static_cast<uint16_t>(FBitsPixel);
  FDIB.bmBits = rgb->data[0];
  if (ARGBToBitmap) RGBToBitmap();
  return true;
}

// Rows both the RGB picture and the bitmap have (the bitmap may have been resized since).
int TFormatConverter::CopyRows() const { return std::min(FBitmap.Height(), FDIB.bmHeight); }

void TFormatConverter::RGBToBitmap() {
  MediaAssert(FRGBPictureRef != nullptr, "no RGB picture", kUnit);
  // Each row copies the shorter of the two row sizes over the rows both have, so a bitmap resized
  // since the conversion is neither overrun nor overread.
  const size_t n = static_cast<size_t>(std::min(FRGBPictureRef->linesize[0], FBitmap.RowSize()));
  for (int r = 0; r < CopyRows(); ++r)
    std::memcpy(FBitmap.ScanLine(r), FRGBPictureRef->data[0] + r * FRGBPictureRef->linesize[0], n);
}

void TFormatConverter::BitmapToRGB() {
  MediaAssert(FRGBPictureRef != nullptr, "no RGB picture", kUnit);
  const size_t n = static_cast<size_t>(std::min(FRGBPictureRef->linesize[0], FBitmap.RowSize()));
  // When PictureToRGB kept the caller's picture, this copy writes into the caller's buffers.
  for (int r = 0; r < CopyRows(); ++r)
    std::memcpy(FRGBPictureRef->data[0] + r * FRGBPictureRef->linesize[0], FBitmap.ScanLine(r), n);
}

bool TFormatConverter::RGBToPicture(TAVPicture* picture, AVPixelFormat pix_fmt, int width,
                                    int height) {
  MediaAssert(FRGBPictureRef != nullptr, "no RGB picture", kUnit);
  // The size must equal the one PictureToRGB last converted; only the target format may differ.
  MediaAssert(width == FDIB.bmWidth && height == FDIB.bmHeight,
              "picture size differs from the RGB picture", kUnit);
  FfromRGB_convert_ctx =
      ff::sws_getCachedContext(FfromRGB_convert_ctx, width, height, FAVPixFmt, width, height,
                               pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
  // The context pointer is left null, so the next call builds one from scratch.
  if (!FfromRGB_convert_ctx) {
    FLastErrMsg = "Cannot initialize the fromRGB conversion context";
    return false;
  }
  // Converts every row into the planes the caller supplied, which must already be allocated for
  // pix_fmt at this size.
  ff::sws_scale(FfromRGB_convert_ctx, FRGBPictureRef->data, FRGBPictureRef->linesize, 0, height,
                picture->data, picture->linesize);
  return true;
}

}  // namespace quenlow
