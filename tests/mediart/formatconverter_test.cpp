// The format converter: picture -> RGB -> bottom-up bitmap and back, in the five bitmap formats.
#include <cstring>
#include <memory>

#include "media_env.h"
#include "mediart/ff_stubs.h"
#include "mediart/formatconverter.h"

namespace {

using quenlow::TAVPicture;
using quenlow::TBMPPixelFormat;
using quenlow::TFormatConverter;

constexpr int kBlackY = 16, kWhiteY = 235;

// A frame with its own buffers.
class Frame {
 public:
  Frame(AVPixelFormat fmt, int w, int h) : f_(ff::av_frame_alloc()) {
    f_->format = fmt;
    f_->width = w;
    f_->height = h;
    if (ff::av_frame_get_buffer(f_, 0) < 0) ADD_FAILURE() << "no frame buffer";
  }
  ~Frame() { ff::av_frame_free(&f_); }
  AVFrame* get() { return f_; }
  TAVPicture pic() const { return quenlow::PictureOf(f_); }
  uint8_t Y(int x, int r) const { return f_->data[0][r * f_->linesize[0] + x]; }

 private:
  AVFrame* f_;
};

// A grey YUV 4:2:0 picture whose luma of row r is rowY(r).
template <class F>
std::unique_ptr<Frame> GreyYUV(int w, int h, F rowY) {
  auto f = std::make_unique<Frame>(AV_PIX_FMT_YUV420P, w, h);
  AVFrame* fr = f->get();
  // Whole lines, padding included: the scaler reads a little past the width.
  for (int r = 0; r < h; ++r) std::memset(fr->data[0] + r * fr->linesize[0], rowY(r), fr->linesize[0]);
  for (int p = 1; p <= 2; ++p)
    for (int r = 0; r < (h + 1) / 2; ++r)
      std::memset(fr->data[p] + r * fr->linesize[p], 128, fr->linesize[p]);
  return f;
}

int BytesPerPixel(TBMPPixelFormat f) { return quenlow::BitsPerPixelOf(f) / 8; }

// The colour bits of one pixel: all set (white), all clear (black), or neither.
enum class Shade { Black, White, Other };
Shade ShadeOf(const uint8_t* px, TBMPPixelFormat f) {
  uint32_t v = 0, mask = 0;
  switch (f) {
    case TBMPPixelFormat::pf8bit: v = px[0]; mask = 0xFF; break;
    case TBMPPixelFormat::pf15bit: v = px[0] | px[1] << 8; mask = 0x7FFF; break;
    case TBMPPixelFormat::pf16bit: v = px[0] | px[1] << 8; mask = 0xFFFF; break;
    default: v = px[0] | px[1] << 8 | px[2] << 16; mask = 0xFFFFFF; break;  // 24 and 32: B, G, R
  }
  v &= mask;
  return v == 0 ? Shade::Black : v == mask ? Shade::White : Shade::Other;
}

const char* Name(Shade s) { return s == Shade::Black ? "black" : s == Shade::White ? "white" : "other"; }

struct FormatCase {
  TBMPPixelFormat fmt;
  AVPixelFormat av;
  int bits;
};
const FormatCase kFormats[] = {
    {TBMPPixelFormat::pf8bit, AV_PIX_FMT_BGR8, 8},
    {TBMPPixelFormat::pf15bit, AV_PIX_FMT_BGR555, 16},
    {TBMPPixelFormat::pf16bit, AV_PIX_FMT_BGR565, 16},
    {TBMPPixelFormat::pf24bit, AV_PIX_FMT_BGR24, 24},
    {TBMPPixelFormat::pf32bit, AV_PIX_FMT_BGRA, 32},
};

// Picture -> bitmap (checked row by row, bottom-up layout), the bitmap edited, then back into a
// picture of the original format: the edit shows there and nothing else moved.
TEST(FormatConverter, RoundTripThroughTheBitmapInEveryFormat) {
  const std::pair<int, int> sizes[] = {{8, 6}, {7, 5}, {33, 17}, {2, 1}, {642, 4}};
  for (const FormatCase& fc : kFormats) {
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(fc.fmt) << ", " << w << "x" << h);
      TFormatConverter conv;
      conv.SetBMPPixFmt(fc.fmt);
      EXPECT_EQ(conv.AVPixFmt(), fc.av);
      EXPECT_EQ(conv.BitsPixel(), fc.bits);
      const int half = h / 2;
      auto src = GreyYUV(w, h, [&](int r) { return r < half ? kBlackY : kWhiteY; });
      TAVPicture in = src->pic();
      ASSERT_TRUE(conv.PictureToRGB(&in, AV_PIX_FMT_YUV420P, w, h, true)) << conv.LastErrMsg();

      quenlow::TBitmap& bmp = conv.Bitmap();
      ASSERT_EQ(bmp.Width(), w);
      ASSERT_EQ(bmp.Height(), h);
      ASSERT_EQ(bmp.PixelFormat(), fc.fmt);
      ASSERT_EQ(bmp.RowSize(), (w * fc.bits + 31) / 32 * 4);
      EXPECT_EQ(bmp.ScanLine(0), bmp.Bits() + (h - 1) * bmp.RowSize());  // top row highest
      EXPECT_EQ(conv.GetDIB()->bmWidth, w);
      EXPECT_EQ(conv.GetDIB()->bmHeight, h);
      EXPECT_EQ(conv.GetDIB()->bmBitsPixel, fc.bits);
      EXPECT_EQ(conv.GetDIB()->bmBits, conv.RGBPictureRef()->data[0]);
      const int bpp = BytesPerPixel(fc.fmt);
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
          const Shade want = r < half ? Shade::Black : Shade::White;
          const Shade got = ShadeOf(bmp.ScanLine(r) + x * bpp, fc.fmt);
          ASSERT_EQ(got, want) << "row " << r << " x " << x << ": " << Name(got);
        }

      // Edit: the top row white, the bottom row black.
      std::memset(bmp.ScanLine(0), 0xFF, static_cast<size_t>(w * bpp));
      std::memset(bmp.ScanLine(h - 1), 0x00, static_cast<size_t>(w * bpp));
      conv.BitmapToRGB();
      // Reading back, 5-, 3- and 2-bit channels widen without filling their low bits (white
      // 0x7FFF reads as 248, 248, 248), so those formats come back near, not at, their value.
      const int tolerance = fc.bits >= 24 ? 3 : 40;
      Frame out(AV_PIX_FMT_YUV420P, w, h);
      TAVPicture outPic = out.pic();
      ASSERT_TRUE(conv.RGBToPicture(&outPic, AV_PIX_FMT_YUV420P, w, h)) << conv.LastErrMsg();
      for (int r = 0; r < h; ++r) {
        int want = r < half ? kBlackY : kWhiteY;
        if (r == 0) want = kWhiteY;
        if (r == h - 1) want = kBlackY;
        for (int x = 0; x < w; ++x) ASSERT_NEAR(out.Y(x, r), want, tolerance) << "row " << r << " x " << x;
      }
    }
  }
}

// A picture already in the bitmap's layout is used without copying only when its rows are
// 32-bit aligned and both sizes are even.
TEST(FormatConverter, PictureInTheBitmapLayoutIsUsedDirectly) {
  struct Case {
    int w, h, linesize;
    bool direct;
  };
  const Case cases[] = {{640, 480, 1920, true},
                        {641, 480, 1924, false},
                        {640, 481, 1920, false},
                        {640, 480, 1952, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " linesize " << c.linesize);
    std::vector<uint8_t> buf(static_cast<size_t>(c.linesize) * c.h);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7 + i / 1000);
    TAVPicture pic;
    pic.data[0] = buf.data();
    pic.linesize[0] = c.linesize;
    TFormatConverter conv;
    ASSERT_TRUE(conv.PictureToRGB(&pic, AV_PIX_FMT_BGR24, c.w, c.h, true)) << conv.LastErrMsg();
    EXPECT_EQ(conv.RGBPictureRef()->data[0] == buf.data(), c.direct);
    EXPECT_EQ(conv.RGBPictureRef() == conv.GetRGBPicture(), !c.direct);
    EXPECT_EQ(conv.GetDIB()->bmBits, conv.RGBPictureRef()->data[0]);
    EXPECT_EQ(conv.GetDIB()->bmWidthBytes, conv.RGBPictureRef()->linesize[0]);
    for (int r : {0, 1, c.h / 2, c.h - 1})
      ASSERT_EQ(std::memcmp(conv.Bitmap().ScanLine(r), buf.data() + r * c.linesize, c.w * 3), 0)
          << "row " << r;
  }
}

// 642 pixels of 24 bits: the RGB rows are 1926 bytes, the bitmap's 1928; every row starts at
// its own scanline.
TEST(FormatConverter, UnalignedRowsLandOnTheirScanlines) {
  const int w = 642, h = 480;
  auto src = GreyYUV(w, h, [](int r) { return r % 2 ? kWhiteY : kBlackY; });
  TAVPicture in = src->pic();
  TFormatConverter conv;
  ASSERT_TRUE(conv.PictureToRGB(&in, AV_PIX_FMT_YUV420P, w, h, true));
  EXPECT_EQ(conv.GetRGBPicture()->linesize[0], 1926);
  EXPECT_EQ(conv.Bitmap().RowSize(), 1928);
  for (int r = 0; r < h; ++r) {
    const Shade want = r % 2 ? Shade::White : Shade::Black;
    ASSERT_EQ(ShadeOf(conv.Bitmap().ScanLine(r), TBMPPixelFormat::pf24bit), want) << r;
    ASSERT_EQ(ShadeOf(conv.Bitmap().ScanLine(r) + (w - 1) * 3, TBMPPixelFormat::pf24bit), want) << r;
  }
}

TEST(FormatConverter, BitsPixelAndFormatChanges) {
  TFormatConverter conv;
  EXPECT_EQ(conv.BMPPixFmt(), TBMPPixelFormat::pf24bit);
  EXPECT_EQ(conv.BitsPixel(), 24);

  conv.SetBitsPixel(15);
  conv.SetBitsPixel(16);  // same bits per pixel: the 15-bit format stays
  EXPECT_EQ(conv.BMPPixFmt(), TBMPPixelFormat::pf15bit);
  EXPECT_EQ(conv.AVPixFmt(), AV_PIX_FMT_BGR555);
  EXPECT_EQ(conv.Bitmap().PixelFormat(), TBMPPixelFormat::pf15bit);
  conv.SetBMPPixFmt(TBMPPixelFormat::pf16bit);
  EXPECT_EQ(conv.AVPixFmt(), AV_PIX_FMT_BGR565);

  struct Bad {
    int bits;
    const char* text;
  };
  for (const Bad& b : {Bad{12, "Invalid BitsPixel 12"}, Bad{0, "Invalid BitsPixel 0"},
                       Bad{-24, "Invalid BitsPixel -24"}}) {
    try {
      conv.SetBitsPixel(b.bits);
      ADD_FAILURE() << b.bits;
    } catch (const quenlow::EFormatConverterError& e) {
      EXPECT_STREQ(e.what(), b.text);
    }
  }
  for (int v : {0, 2, 8, -1}) {
    try {
      conv.SetBMPPixFmt(static_cast<TBMPPixelFormat>(v));
      ADD_FAILURE() << v;
    } catch (const quenlow::EFormatConverterError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid PixelFormat " + std::to_string(v));
    }
  }
  EXPECT_EQ(conv.BMPPixFmt(), TBMPPixelFormat::pf16bit);

  // A format change forgets the RGB picture.
  auto src = GreyYUV(4, 4, [](int) { return kBlackY; });
  TAVPicture in = src->pic();
  ASSERT_TRUE(conv.PictureToRGB(&in, AV_PIX_FMT_YUV420P, 4, 4, false));
  ASSERT_NE(conv.RGBPictureRef(), nullptr);
  conv.SetBitsPixel(32);
  EXPECT_EQ(conv.RGBPictureRef(), nullptr);
  EXPECT_THROW(conv.RGBToBitmap(), quenlow::EAssertionFailed);
}

TEST(FormatConverter, BufferGrowsButNeverShrinks) {
  TFormatConverter conv;
  auto big = GreyYUV(33, 17, [](int) { return kBlackY; });
  auto small = GreyYUV(9, 5, [](int) { return kWhiteY; });
  auto bigger = GreyYUV(64, 40, [](int) { return kWhiteY; });
  TAVPicture p = big->pic();
  ASSERT_TRUE(conv.PictureToRGB(&p, AV_PIX_FMT_YUV420P, 33, 17, false));
  const uint8_t* buffer = conv.GetRGBPicture()->data[0];
  EXPECT_EQ(conv.RGBBufSize(), 33 * 17 * 3);

  p = small->pic();
  ASSERT_TRUE(conv.PictureToRGB(&p, AV_PIX_FMT_YUV420P, 9, 5, true));
  EXPECT_EQ(conv.GetRGBPicture()->data[0], buffer);
  EXPECT_EQ(conv.RGBBufSize(), 33 * 17 * 3);
  EXPECT_EQ(conv.GetRGBPicture()->linesize[0], 27);
  EXPECT_EQ(ShadeOf(conv.Bitmap().ScanLine(4) + 8 * 3, TBMPPixelFormat::pf24bit), Shade::White);

  p = bigger->pic();
  ASSERT_TRUE(conv.PictureToRGB(&p, AV_PIX_FMT_YUV420P, 64, 40, false));
  EXPECT_EQ(conv.RGBBufSize(), 64 * 40 * 3);
}

TEST(FormatConverter, ConversionFailuresAreReported) {
  TFormatConverter conv;
  EXPECT_THROW(conv.RGBToBitmap(), quenlow::EAssertionFailed);
  EXPECT_THROW(conv.BitmapToRGB(), quenlow::EAssertionFailed);
  TAVPicture none;
  EXPECT_THROW(conv.RGBToPicture(&none, AV_PIX_FMT_YUV420P, 4, 4), quenlow::EAssertionFailed);

  auto src = GreyYUV(4, 4, [](int) { return kBlackY; });
  TAVPicture in = src->pic();
  ASSERT_TRUE(conv.PictureToRGB(&in, AV_PIX_FMT_YUV420P, 4, 4, true));
  ASSERT_NE(conv.RGBPictureRef(), nullptr);

  // A picture of another size than the RGB picture cannot be converted back.
  Frame out(AV_PIX_FMT_YUV420P, 8, 8);
  TAVPicture outPic = out.pic();
  EXPECT_THROW(conv.RGBToPicture(&outPic, AV_PIX_FMT_YUV420P, 8, 8), quenlow::EAssertionFailed);
  // No conversion into a hardware format.
  EXPECT_FALSE(conv.RGBToPicture(&outPic, AV_PIX_FMT_VAAPI, 4, 4));
  EXPECT_EQ(conv.LastErrMsg(), "Cannot initialize the fromRGB conversion context");

  // Nor from one, nor of an empty picture: the RGB picture is gone afterwards.
  for (auto [fmt, w, h] : {std::tuple{AV_PIX_FMT_VAAPI, 4, 4}, std::tuple{AV_PIX_FMT_YUV420P, 0, 4}}) {
    ASSERT_TRUE(conv.PictureToRGB(&in, AV_PIX_FMT_YUV420P, 4, 4, false));
    EXPECT_FALSE(conv.PictureToRGB(&in, fmt, w, h, true));
    EXPECT_EQ(conv.LastErrMsg(), "Cannot initialize the toRGB conversion context");
    EXPECT_EQ(conv.RGBPictureRef(), nullptr);
  }
}

}  // namespace
