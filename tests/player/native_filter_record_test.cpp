// The in-process filters are records of the program's one table of video filters: found there
// by name, and usable through the table's C entry points on library frames.
#include <gtest/gtest.h>

#include "mediart/ff_stubs.h"
#include "mediart/videofilters.h"
#include "player/filters_native.h"
#include "player/video_filters.h"
#include "player_test_util.h"

using namespace quenlow;

namespace {

AVFrame* GreyFrame(int w, int h, uint8_t luma) {
  AVFrame* f = ff::av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  EXPECT_GE(ff::av_frame_get_buffer(f, 0), 0);
  for (int y = 0; y < h; ++y) memset(f->data[0] + y * f->linesize[0], luma, w);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y) memset(f->data[p] + y * f->linesize[p], 128, w / 2);
  return f;
}

TEST(NativeFilterRecords, RunThroughTheVideoFilterTable) {
  TCustomPlayer p;
  test::LoadOrFail(p);
  RegisterNativeVideoFilters();
  for (const char* name : {"nativeeq", "nativehue", "rotate"}) {
    const TVideoFilter* f = FindVideoFilter(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->pix_fmts[FindNativeFilter(name)->pix_fmts.size()], AV_PIX_FMT_NONE);
  }

  // Brightness +50 through the record: the luma of every pixel moves up.
  const TVideoFilter* eq = FindVideoFilter("nativeeq");
  void* priv = nullptr;
  ASSERT_EQ(eq->init("50:0:0:0", &priv), 0);
  AVFrame* frame = GreyFrame(32, 16, 100);
  ASSERT_EQ(eq->process_frame(priv, &frame), 0);
  EXPECT_GT(frame->data[0][0], 100);
  EXPECT_EQ(frame->data[0][0], frame->data[0][15 * frame->linesize[0] + 31]);
  eq->uninit(priv);
  ff::av_frame_free(&frame);

  // A quarter turn replaces the frame with one of the turned size.
  const TVideoFilter* rotate = FindVideoFilter("rotate");
  ASSERT_EQ(rotate->init("90", &priv), 0);
  frame = GreyFrame(32, 16, 100);
  ASSERT_EQ(rotate->process_frame(priv, &frame), 0);
  EXPECT_EQ(frame->width, 16);
  EXPECT_EQ(frame->height, 32);
  rotate->uninit(priv);
  ff::av_frame_free(&frame);

  // Arguments the filter refuses fail the record's init.
  EXPECT_LT(eq->init("abc", &priv), 0);
  EXPECT_EQ(priv, nullptr);
}

}  // namespace
