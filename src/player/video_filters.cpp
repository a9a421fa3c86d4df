#include "player/video_filters.h"

#include "mediart/ff_stubs.h"

namespace quenlow {

std::vector<std::string> SplitFilterDescription(const std::string& ADesc) {
  std::vector<std::string> items;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < ADesc.size(); i++) {
    const char c = ADesc[i];
    if (c == '\\' && i + 1 < ADesc.size()) {
      cur += c;
      cur += ADesc[++i];
      continue;
    }
    if (c == '\'') quoted = !quoted;
    if (!quoted) {
      if (c == '[') depth++;
      if (c == ']' && depth > 0) depth--;
      if (c == ',' && depth == 0) {
        items.push_back(cur);
        cur.clear();
        continue;
      }
    }
    cur += c;
  }
  items.push_back(cur);
  for (auto& s : items) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    const size_t e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  }
  std::erase_if(items, [](const std::string& s) { return s.empty(); });
  return items;
}

std::string FilterItemName(const std::string& AItem) {
  size_t p = 0;
  while (p < AItem.size() && AItem[p] == '[') {
    const size_t e = AItem.find(']', p);
    if (e == std::string::npos) break;
    p = e + 1;
  }
  while (p < AItem.size() && (AItem[p] == ' ' || AItem[p] == '\t')) p++;
  size_t e = p;
  while (e < AItem.size() && AItem[e] != '=' && AItem[e] != '[' && AItem[e] != ' ') e++;
  return AItem.substr(p, e - p);
}

bool IsNativeVideoFilter(const std::string& AName) {
  return AName == "nativeeq" || AName == "nativehue" || AName == "rotate";
}

void TVideoFilterChain::Clear() {
  for (auto& s : FSegments) ff::avfilter_graph_free(&s.graph);
  FSegments.clear();
}

int TVideoFilterChain::ConfigureLibrary(TSegment& ASeg, const TFilterInput& AIn,
                                        const std::string& AText, int ASwsFlags,
                                        std::string& AError) {
  ASeg.graph = ff::avfilter_graph_alloc();
  if (!ASeg.graph) return AVERROR(ENOMEM);
  char flags[128];
  snprintf(flags, sizeof flags, "flags=%d", ASwsFlags);
  ASeg.graph->scale_sws_opts = ff::av_strdup(flags);
  char args[256];
  const AVRational sar = AIn.sample_aspect_ratio.num ? AIn.sample_aspect_ratio : AVRational{0, 1};
  snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
           AIn.width, AIn.height, int(AIn.pix_fmt), AIn.time_base.num, AIn.time_base.den, sar.num,
           sar.den ? sar.den : 1);
  int ret = ff::avfilter_graph_create_filter(&ASeg.src, ff::avfilter_get_by_name("buffer"), "src",
                                             args, nullptr, ASeg.graph);
  if (ret < 0) return AError = "cannot create the buffer source", ret;
  ret = ff::avfilter_graph_create_filter(&ASeg.sink, ff::avfilter_get_by_name("buffersink"), "out",
                                         nullptr, nullptr, ASeg.graph);
  if (ret < 0) return AError = "cannot create the buffer sink", ret;
  const AVPixelFormat fmts[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
  ret = AvOptSetIntList(ASeg.sink, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return AError = "cannot set the output format", ret;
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
  } else {
    ret = ff::avfilter_link(ASeg.src, 0, ASeg.sink, 0);
    if (ret < 0) return AError = "cannot link the filters", ret;
  }
  ret = ff::avfilter_graph_config(ASeg.graph, nullptr);
  if (ret < 0) return AError = "cannot configure the filter graph", ret;
  return 0;
}

int TVideoFilterChain::Configure(const TFilterInput& AInput, const std::string& AFilters,
                                 int ASwsFlags, std::string& AError) {
  Clear();
  std::vector<std::string> items = SplitFilterDescription(AFilters);
  // Group: library runs joined with commas, native filters alone. A chain always starts with
  // a library graph, which turns the decoder's output into yuv420p.
  std::vector<std::pair<bool, std::string>> groups;
  for (const auto& it : items) {
    const std::string name = FilterItemName(it);
    const bool native = IsNativeVideoFilter(name);
    if (!native && !groups.empty() && !groups.back().first)
      groups.back().second += "," + it;
    else
      groups.emplace_back(native, it);
  }
  if (groups.empty() || groups.front().first) groups.insert(groups.begin(), {false, ""});
  TFilterInput in = AInput;
  for (const auto& [native, text] : groups) {
    TSegment seg;
    if (native) {
      seg.native = true;
      seg.name = FilterItemName(text);
      const size_t eq = text.find('=');
      seg.args = eq == std::string::npos ? std::string() : text.substr(eq + 1);
      // The in-process filters plug in here (filters_*.h); until they are part of this build
      // the name is unknown, as to the library.
      AError = "No such filter: '" + seg.name + "'";
      FSegments.push_back(seg);
      Clear();
      return AVERROR_FILTER_NOT_FOUND;
    }
    int ret = ConfigureLibrary(seg, in, text, ASwsFlags, AError);
    FSegments.push_back(seg);
    if (ret < 0) {
      Clear();
      return ret;
    }
    in.width = ff::av_buffersink_get_w(seg.sink);
    in.height = ff::av_buffersink_get_h(seg.sink);
    in.pix_fmt = AVPixelFormat(ff::av_buffersink_get_format(seg.sink));
    in.time_base = ff::av_buffersink_get_time_base(seg.sink);
    in.sample_aspect_ratio = ff::av_buffersink_get_sample_aspect_ratio(seg.sink);
  }
  FOutW = in.width;
  FOutH = in.height;
  FOutFmt = in.pix_fmt;
  FOutTB = in.time_base;
  return 0;
}

int TVideoFilterChain::RunFrom(size_t AIndex, AVFrame* AFrame, std::vector<AVFrame*>& AOut) {
  if (AIndex >= FSegments.size()) {
    AOut.push_back(ff::av_frame_clone(AFrame));
    ff::av_frame_unref(AFrame);
    return 0;
  }
  TSegment& seg = FSegments[AIndex];
  int ret = ff::av_buffersrc_add_frame_flags(seg.src, AFrame, AV_BUFFERSRC_FLAG_KEEP_REF);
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
  if (FSegments.empty()) return AVERROR(EINVAL);
  return RunFrom(0, AFrame, AOut);
}

}  // namespace quenlow
