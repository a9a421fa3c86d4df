#include "player/video_filters.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "mediart/ff_stubs.h"
#include "mediart/ffcompat.h"
#include "player/filter_args.h"
#include "player/filter_description.h"

namespace quenlow {

void RegisterNativeVideoFilters() {
  register_vf_eq();
  register_vf_hue();
  register_vf_rotate();
}

void TVideoFilterChain::Clear() {
  for (auto& s : FSegments) ff::avfilter_graph_free(&s.graph);
  FSegments.clear();
  FOutFmt = AV_PIX_FMT_NONE;
}

// True when a filter of AGraph works on slices of the picture in threads (a deinterlacer, a
// turn): a graph with such a filter is given threads.
static bool WantsSliceThreads(const AVFilterGraph* AGraph) {
  for (unsigned i = 0; i < AGraph->nb_filters; ++i)
    if (AGraph->filters[i]->filter->flags & AVFILTER_FLAG_SLICE_THREADS) return true;
  return false;
}

int TVideoFilterChain::ConfigureLibrary(TSegment& ASeg, const TFilterInput& AIn,
                                        const std::string& AText, int ASwsFlags, bool AThreads,
                                        std::string& AError) {
  ASeg.graph = ff::avfilter_graph_alloc();
  if (!ASeg.graph) return AVERROR(ENOMEM);
  // The graph starts its threads with its first filter: by default one per core and one more,
  // each waiting on every picture, and the scaler a conversion inserts splits every picture
  // among as many threads of its own. A picture that a filter works on whole (or that only
  // changes format) costs less on this thread alone.
  ASeg.graph->nb_threads = AThreads ? 0 : 1;
  char flags[128];
  snprintf(flags, sizeof flags, "flags=%d", ASwsFlags);
  ASeg.graph->scale_sws_opts = ff::av_strdup(flags);
  char args[256];
  const AVRational sar = AIn.sample_aspect_ratio.num ? AIn.sample_aspect_ratio : AVRational{0, 1};
  snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d%s",
           AIn.width, AIn.height, int(AIn.pix_fmt), AIn.time_base.num, AIn.time_base.den, sar.num,
           sar.den ? sar.den : 1,
           ffcompat::PictureSourceColourArgs(AIn.colorspace, AIn.color_range).c_str());
  int ret = ff::avfilter_graph_create_filter(&ASeg.src, ff::avfilter_get_by_name("buffer"), "src",
                                             args, nullptr, ASeg.graph);
  if (ret < 0) return AError = "cannot create the buffer source", ret;
  const AVPixelFormat fmts[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
  ret = ffcompat::CreatePictureSink(ASeg.graph, "out", fmts, &ASeg.sink);
  if (ret < 0) return AError = "cannot create the buffer sink", ret;
  if (!AText.empty()) {
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    if (!outputs || !inputs) {
      ff::avfilter_inout_free(&outputs);
      ff::avfilter_inout_free(&inputs);
      return AVERROR(ENOMEM);
    }
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = ASeg.src;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = ASeg.sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    ret = ff::avfilter_graph_parse_ptr(ASeg.graph, AText.c_str(), &inputs, &outputs, nullptr);
    ff::avfilter_inout_free(&outputs);
    ff::avfilter_inout_free(&inputs);
    if (ret < 0) return AError = "cannot parse the filters \"" + AText + "\"", ret;
    if (!AThreads && WantsSliceThreads(ASeg.graph)) return kWantsThreads;
  } else {
    ret = ff::avfilter_link(ASeg.src, 0, ASeg.sink, 0);
    if (ret < 0) return AError = "cannot link the filters", ret;
  }
  ret = ff::avfilter_graph_config(ASeg.graph, nullptr);
  if (ret < 0) return AError = "cannot configure the filter graph", ret;
  return 0;
}

int TVideoFilterChain::ConfigureNative(TSegment& ASeg, TFilterInput& AIn, const std::string& AName,
                                       const std::string& AArgs, std::string& AError) {
  const auto def = FindNativeFilter(AName);
  ASeg.filter = def ? CreateNativeFilter(AName, FilterLogToAVLog()) : nullptr;
  if (!ASeg.filter) return AError = "No such filter: '" + AName + "'", AVERROR_FILTER_NOT_FOUND;
  ASeg.pix_fmts = def->pix_fmts;
  if (std::find(ASeg.pix_fmts.begin(), ASeg.pix_fmts.end(), AIn.pix_fmt) == ASeg.pix_fmts.end())
    return AError = "'" + AName + "': pixel format not supported", AVERROR(EINVAL);
  if (ASeg.filter->init(AArgs) < 0)
    return AError = "Error initializing filter '" + AName + "' with args '" + AArgs + "'",
           AVERROR(EINVAL);
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AIn.pix_fmt);
  TPictureFormat in{AIn.width, AIn.height, desc ? desc->log2_chroma_w : 1,
                    desc ? desc->log2_chroma_h : 1};
  ASeg.out = in;
  if (ASeg.filter->config_props(in, ASeg.out) < 0)
    return AError = "'" + AName + "': cannot configure the output", AVERROR(EINVAL);
  AIn.width = ASeg.out.w;
  AIn.height = ASeg.out.h;
  const TFilterRatio sar = ASeg.filter->sample_aspect_ratio(
      TFilterRatio{AIn.sample_aspect_ratio.num, AIn.sample_aspect_ratio.den});
  AIn.sample_aspect_ratio = AVRational{sar.num, sar.den};
  return 0;
}

int TVideoFilterChain::Configure(const TFilterInput& AInput, const std::string& AFilters,
                                 int ASwsFlags, std::string& AError) {
  Clear();
  std::vector<TFilterStage> stages;
  if (!BuildFilterStages(AFilters, IsNativeFilter, stages, AError)) return AVERROR(EINVAL);
  // A library graph in front brings the decoder's pictures to yuv420p; those that are yuv420p
  // already go on as they are (by reference) when no library filter comes first, and full
  // range ones (the same planes) have their range brought in on the way (a single pass).
  TFilterInput in = AInput;
  if ((stages.empty() || stages.front().Native) && AInput.pix_fmt == AV_PIX_FMT_YUVJ420P) {
    FSegments.emplace_back();
    FSegments.back().range = true;
    in.pix_fmt = AV_PIX_FMT_YUV420P;
    in.color_range = AVCOL_RANGE_MPEG;
  } else if ((stages.empty() || stages.front().Native) && AInput.pix_fmt != AV_PIX_FMT_YUV420P) {
    stages.insert(stages.begin(), TFilterStage{});
  }
  for (const auto& stage : stages) {
    FSegments.emplace_back();
    TSegment& seg = FSegments.back();
    int ret = stage.Native ? ConfigureNative(seg, in, stage.Name, stage.Args, AError)
                           : ConfigureLibrary(seg, in, stage.Graph, ASwsFlags, false, AError);
    if (ret == kWantsThreads) {
      ff::avfilter_graph_free(&seg.graph);
      ret = ConfigureLibrary(seg, in, stage.Graph, ASwsFlags, true, AError);
    }
    if (ret < 0) {
      Clear();
      return ret;
    }
    if (!stage.Native) {
      in.width = ff::av_buffersink_get_w(seg.sink);
      in.height = ff::av_buffersink_get_h(seg.sink);
      in.pix_fmt = AVPixelFormat(ff::av_buffersink_get_format(seg.sink));
      in.time_base = ff::av_buffersink_get_time_base(seg.sink);
      in.sample_aspect_ratio = ff::av_buffersink_get_sample_aspect_ratio(seg.sink);
      in.color_range = AVCOL_RANGE_MPEG;
    }
  }
  FOutW = in.width;
  FOutH = in.height;
  FOutFmt = in.pix_fmt;
  FOutTB = in.time_base;
  return 0;
}

// Full range (0-255) samples to limited range (luma 16-235, chroma 16-240, 128 staying 128) in
// 8.8 fixed point: 220/256 and 225/256 stand for 219/255 and 224/255 (within half a level).
static void LimitRange(const uint8_t* ASrc, int ASrcStride, uint8_t* ADst, int ADstStride, int AW,
                       int AH, bool AChroma) {
  // Products and sums stay below 65536: 16-bit lanes.
  const uint16_t mul = AChroma ? 225 : 220, add = AChroma ? 4096 : 16 * 256 + 128;
  for (int y = 0; y < AH; ++y) {
    const uint8_t* s = ASrc + ptrdiff_t(y) * ASrcStride;
    uint8_t* d = ADst + ptrdiff_t(y) * ADstStride;
    int x = 0;
#ifdef __SSE2__
    const __m128i vmul = _mm_set1_epi16(short(mul)), vadd = _mm_set1_epi16(short(add));
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= AW; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      const __m128i lo = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), vmul), vadd), 8);
      const __m128i hi = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), vmul), vadd), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < AW; ++x) d[x] = uint8_t((s[x] * mul + add) >> 8);
  }
}

// A full range yuv420p picture as a limited range one, in a new frame.
static int RunRange(AVFrame* AFrame, AVFrame** AResult) {
  AVFrame* out = ff::av_frame_alloc();
  if (!out) return AVERROR(ENOMEM);
  out->format = AV_PIX_FMT_YUV420P;
  out->width = AFrame->width;
  out->height = AFrame->height;
  int ret = ff::av_frame_get_buffer(out, 0);
  if (ret >= 0) ret = ff::av_frame_copy_props(out, AFrame);
  if (ret < 0) {
    ff::av_frame_free(&out);
    return ret;
  }
  out->color_range = AVCOL_RANGE_MPEG;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (AFrame->width + 1) >> 1 : AFrame->width;
    const int h = p ? (AFrame->height + 1) >> 1 : AFrame->height;
    LimitRange(AFrame->data[p], AFrame->linesize[p], out->data[p], out->linesize[p], w, h, p > 0);
  }
  *AResult = out;
  return 0;
}

// Filters AFrame in place, or into a new frame of the output size (*AResult; AFrame is then
// left to the caller).
int TVideoFilterChain::RunNative(TSegment& ASeg, AVFrame* AFrame, AVFrame** AResult) {
  return FilterFrameNative(*ASeg.filter, ASeg.out, AFrame, AResult);
}

int TVideoFilterChain::RunFrom(size_t AIndex, AVFrame* AFrame, std::vector<AVFrame*>& AOut) {
  if (AIndex >= FSegments.size()) {
    // The frame's buffers move to the output: no reference is taken and dropped.
    AVFrame* out = ff::av_frame_alloc();
    if (!out) {
      ff::av_frame_unref(AFrame);
      return AVERROR(ENOMEM);
    }
    ff::av_frame_move_ref(out, AFrame);
    AOut.push_back(out);
    return 0;
  }
  TSegment& seg = FSegments[AIndex];
  if (seg.filter || seg.range) {
    AVFrame* result = nullptr;
    int ret = seg.range ? RunRange(AFrame, &result) : RunNative(seg, AFrame, &result);
    if (ret < 0) {
      ff::av_frame_unref(AFrame);
      return ret;
    }
    if (!result) return RunFrom(AIndex + 1, AFrame, AOut);
    ff::av_frame_unref(AFrame);
    ret = RunFrom(AIndex + 1, result, AOut);
    ff::av_frame_free(&result);
    return ret;
  }
  // The source takes the frame's reference (it leaves AFrame blank); unref covers a failure.
  int ret = ff::av_buffersrc_add_frame_flags(seg.src, AFrame, 0);
  ff::av_frame_unref(AFrame);
  if (ret < 0) return ret;
  AVFrame* f = ff::av_frame_alloc();
  if (!f) return AVERROR(ENOMEM);
  for (;;) {
    ret = ff::av_buffersink_get_frame_flags(seg.sink, f, 0);
    if (ret < 0) break;
    ret = RunFrom(AIndex + 1, f, AOut);
    if (ret < 0) break;
  }
  ff::av_frame_free(&f);
  return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : ret;
}

int TVideoFilterChain::Run(AVFrame* AFrame, std::vector<AVFrame*>& AOut) {
  if (FOutFmt == AV_PIX_FMT_NONE) return AVERROR(EINVAL);  // not configured
  return RunFrom(0, AFrame, AOut);
}

int TVideoFilterChain::GraphCount() const {
  return int(std::count_if(FSegments.begin(), FSegments.end(),
                           [](const TSegment& s) { return s.graph != nullptr; }));
}

}  // namespace quenlow
