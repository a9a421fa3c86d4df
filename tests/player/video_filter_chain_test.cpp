// The video filter chain costs a picture nothing that it does not need: a yuv420p picture with
// no filter passes by reference, other formats are brought to yuv420p, and a graph starts
// threads only for a filter that works on slices.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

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
    AVColorRange range;  // as the decoder's pictures say
    const char* filters;
    int graphs;
    bool by_reference;  // the decoder's buffer is the one that comes out
  };
  const TCase cases[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, "", 0, true},
      // Full range: brought to limited range in a pass, or by the graph.
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, "", 0, false},
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, "hflip", 1, false},
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, "hflip", 1, false},
      {AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, "", 1, false},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, "hflip", 1, false},
      // Full range in a yuv420p picture that says so: it goes on in the range it says.
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, "", 0, true},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, "hflip", 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(ff::av_get_pix_fmt_name(c.in)) + " range " + std::to_string(c.range) +
                 " \"" + c.filters + "\"");
    TVideoFilterChain chain;
    TFilterInput in;
    in.width = 64;
    in.height = 48;
    in.pix_fmt = c.in;
    in.color_range = c.range;
    std::string err;
    ASSERT_EQ(chain.Configure(in, c.filters, 4, err), 0) << err;
    EXPECT_EQ(chain.GraphCount(), c.graphs);
    EXPECT_EQ(chain.OutFormat(), AV_PIX_FMT_YUV420P);
    AVFrame* f = Picture(c.in, 64, 48);
    f->color_range = c.range;
    const uint8_t* decoded = f->data[0];
    // Held until the end: a buffer freed on the way could come back as the output's.
    AVFrame* held = ff::av_frame_clone(f);
    std::vector<AVFrame*> out;
    ASSERT_EQ(chain.Run(f, out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(out[0]->pts, 7);
    EXPECT_EQ(out[0]->data[0] == decoded, c.by_reference);
    // White stays white as the picture's range tells it (the screen takes the range from
    // there); the yuvj formats come out as limited range white. Chroma 128 stays.
    const bool full_in = c.in == AV_PIX_FMT_YUVJ420P || c.range == AVCOL_RANGE_JPEG;
    if (c.in == AV_PIX_FMT_YUVJ420P) {
      EXPECT_NE(out[0]->color_range, AVCOL_RANGE_JPEG);
    }
    const int white = !full_in || out[0]->color_range == AVCOL_RANGE_JPEG ? 255 : 235;
    EXPECT_EQ(out[0]->data[0][0], white) << "range " << out[0]->color_range;
    EXPECT_EQ(out[0]->data[1][0], 128);
    ff::av_frame_free(&out[0]);
    ff::av_frame_free(&f);
    ff::av_frame_free(&held);
  }
}

// Full range pictures come out in limited range, within a level of the exact conversion over
// every sample value: through the chain's own pass and through a library filter in front.
TEST(VideoFilterChain, FullRangeAsTheLibraryConvertsIt) {
  TCustomPlayer p;
  test::LoadOrFail(p);
  auto run = [](const char* AFilters) {
    TVideoFilterChain chain;
    TFilterInput in;
    in.width = 512;
    in.height = 4;
    in.pix_fmt = AV_PIX_FMT_YUVJ420P;
    std::string err;
    EXPECT_EQ(chain.Configure(in, AFilters, 4, err), 0) << err;
    AVFrame* f = Picture(AV_PIX_FMT_YUVJ420P, 512, 4);
    for (int pl = 0; pl < 3; ++pl)
      for (int y = 0; y < (pl ? 2 : 4); ++y)
        for (int x = 0; x < (pl ? 256 : 512); ++x)
          f->data[pl][y * f->linesize[pl] + x] = uint8_t(pl ? x : x / 2);
    std::vector<AVFrame*> out;
    EXPECT_EQ(chain.Run(f, out), 0);
    ff::av_frame_free(&f);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? nullptr : out[0];
  };
  for (const char* filters : {"", "null"}) {
    SCOPED_TRACE(std::string("filters \"") + filters + "\"");
    AVFrame* out = run(filters);
    ASSERT_TRUE(out);
    EXPECT_NE(out->color_range, AVCOL_RANGE_JPEG);
    for (int pl = 0; pl < 3; ++pl)
      for (int x = 0; x < (pl ? 256 : 512); ++x) {
        const int v = pl ? x : x / 2;
        const double want = pl ? 128 + (v - 128) * 224.0 / 255 : 16 + v * 219.0 / 255;
        EXPECT_LE(std::abs(out->data[pl][x] - want), 1.0) << "plane " << pl << " value " << v;
      }
    EXPECT_EQ(out->data[0][0], 16);
    EXPECT_EQ(out->data[0][511], 235);
    EXPECT_EQ(out->data[1][0], 16);
    EXPECT_EQ(out->data[1][255], 240);
    ff::av_frame_free(&out);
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
