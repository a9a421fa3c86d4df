/*
 * Checks that PictureFromAVFrame presents a decoder frame as a planar picture sharing the frame's
 * buffers, with chroma shifts taken from its pixel format, and that the native equaliser and
 * rotation filters run on such pictures.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "player/filters_eq.h"
#include "player/filters_rotate.h"

using namespace quenlow;

namespace {

struct FrameDeleter {
  void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
using TFrame = std::unique_ptr<AVFrame, FrameDeleter>;

TFrame NewFrame(AVPixelFormat fmt, int w, int h) {
  TFrame f(ff::av_frame_alloc());
  f->format = fmt;
  f->width = w;
  f->height = h;
  // Alignment 0 lets the library pick it, so line sizes may exceed the width and rows are indexed
  // through linesize.
  EXPECT_GE(ff::av_frame_get_buffer(f.get(), 0), 0);
  return f;
}

}  // namespace

class PictureFromFrame : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The FFmpeg functions are loaded once for the suite, before any ff:: call.
    ASSERT_TRUE(FFLoader().Load(CDecoderLibraries)) << FFLoader().LastErrMsg();
  }
};

TEST_F(PictureFromFrame, ChromaShiftsFollowThePixelFormat) {
  for (auto [fmt, hsub, vsub] : {std::tuple{AV_PIX_FMT_YUV420P, 1, 1}, {AV_PIX_FMT_YUV444P, 0, 0},
                                 {AV_PIX_FMT_YUV422P, 1, 0}, {AV_PIX_FMT_YUV410P, 2, 2}}) {
    TFrame f = NewFrame(fmt, 6, 4);
    const TPlanarPicture p = PictureFromAVFrame(f.get());
    EXPECT_EQ(p.hsub, hsub) << fmt;
    EXPECT_EQ(p.vsub, vsub) << fmt;
    EXPECT_EQ(p.w, 6);
    EXPECT_EQ(p.h, 4);
    EXPECT_EQ(p.data[2], f->data[2]);
    EXPECT_EQ(p.linesize[1], f->linesize[1]);
  }
}

TEST_F(PictureFromFrame, FiltersRunOnDecoderFrames) {
  TFrame f = NewFrame(AV_PIX_FMT_YUV420P, 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) f->data[0][y * f->linesize[0] + x] = 100;
  TFilterVariables vars;
  TVfEq eq({}, vars);
  ASSERT_EQ(eq.init("10:0"), 0);
  const TPlanarPicture p = PictureFromAVFrame(f.get());
  // In place, source and destination being the same picture: brightness 10 turns 100 into 125.
  eq.filter_frame(p, p);
  EXPECT_EQ(f->data[0][3 * f->linesize[0] + 5], 125);

  TVfRotate rot;
  ASSERT_EQ(rot.init("90"), 0);
  TPictureFormat out;
  // A 90 degree turn swaps the sizes, so the output frame is allocated 4 x 6.
  ASSERT_EQ(rot.config_props({p.w, p.h, p.hsub, p.vsub}, out), 0);
  TFrame g = NewFrame(AV_PIX_FMT_YUV420P, out.w, out.h);
  rot.filter_frame(p, PictureFromAVFrame(g.get()));
  EXPECT_EQ(g->width, 4);
  EXPECT_EQ(g->height, 6);
  EXPECT_EQ(g->data[0][2 * g->linesize[0] + 1], 125);  // row 2, column 1: inside the picture
  EXPECT_EQ(g->data[0][2 * g->linesize[0] + 0], 16);   // column 0: background
}
