// The video filter chain costs a picture nothing that it does not need: a yuv420p picture with
// no filter passes by reference, other formats are brought to yuv420p, and a graph starts
// threads only for a filter that works on slices.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>

#include "mediart/ff_stubs.h"
#include "player/video_filters.h"
#include "player_test_util.h"

using namespace quenlow;

namespace {

AVFrame* Picture(AVPixelFormat AFmt, int w, int h) {
  AVFrame* f = ff::av_frame_alloc();
  f->format = AFmt;
  f->width = w;
  f->height = h;
  EXPECT_GE(ff::av_frame_get_buffer(f, 0), 0);
  EXPECT_GE(ff::av_frame_make_writable(f), 0);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? h / 2 : h); ++y)
      memset(f->data[p] + y * f->linesize[p], p ? 128 : 255, p ? w / 2 : w);
  f->pts = 7;
  return f;
}

int ThreadsOfThisProcess() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(VideoFilterChain, PicturesCostWhatTheirFiltersAsk) {
  TCustomPlayer p;
  test::LoadOrFail(p);
  struct TCase {
    AVPixelFormat in;
    const char* filters;
    int graphs;
    bool by_reference;  // the decoder's buffer is the one that comes out
  };
  const TCase cases[] = {
      {AV_PIX_FMT_YUV420P, "", 0, true},
      {AV_PIX_FMT_YUVJ420P, "", 1, false},  // full range: brought to yuv420p
      {AV_PIX_FMT_YUV422P, "", 1, false},
      {AV_PIX_FMT_YUV420P, "hflip", 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(ff::av_get_pix_fmt_name(c.in)) + " \"" + c.filters + "\"");
    TVideoFilterChain chain;
    TFilterInput in;
    in.width = 64;
    in.height = 48;
    in.pix_fmt = c.in;
    std::string err;
    ASSERT_EQ(chain.Configure(in, c.filters, 4, err), 0) << err;
    EXPECT_EQ(chain.GraphCount(), c.graphs);
    EXPECT_EQ(chain.OutFormat(), AV_PIX_FMT_YUV420P);
    AVFrame* f = Picture(c.in, 64, 48);
    const uint8_t* decoded = f->data[0];
    std::vector<AVFrame*> out;
    ASSERT_EQ(chain.Run(f, out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(out[0]->pts, 7);
    EXPECT_EQ(out[0]->data[0] == decoded, c.by_reference);
    // Full range white comes out as limited range white.
    EXPECT_EQ(out[0]->data[0][0], c.in == AV_PIX_FMT_YUVJ420P ? 235 : 255);
    ff::av_frame_free(&out[0]);
    ff::av_frame_free(&f);
  }
}

TEST(VideoFilterChain, GraphThreadsOnlyForSliceFilters) {
  TCustomPlayer p;
  test::LoadOrFail(p);
  if (ff::av_cpu_count() < 2) GTEST_SKIP() << "one processor: graphs never start threads";
  auto threads_after = [](AVPixelFormat AFmt, const char* AFilters) {
    TVideoFilterChain chain;
    TFilterInput in;
    in.width = 64;
    in.height = 48;
    in.pix_fmt = AFmt;
    std::string err;
    const int before = ThreadsOfThisProcess();
    EXPECT_EQ(chain.Configure(in, AFilters, 4, err), 0) << err;
    return ThreadsOfThisProcess() - before;
  };
  // A conversion and a filter that works on whole pictures run on the calling thread.
  EXPECT_EQ(threads_after(AV_PIX_FMT_YUVJ420P, ""), 0);
  EXPECT_EQ(threads_after(AV_PIX_FMT_YUV420P, "scale=32:24"), 0);
  // The deinterlacer works on slices: its graph has threads (seen by the same count).
  EXPECT_GT(threads_after(AV_PIX_FMT_YUV420P, "yadif"), 0);
}

}  // namespace
