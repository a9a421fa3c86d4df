// The video filter chain between the decoder and the picture queue. The description is split
// at top-level commas; runs of library filters become one libavfilter graph (buffer -> chain ->
// buffersink, yuv420p out), and the project's native filters run in-process at their place.
#pragma once

#include <string>
#include <vector>

#include "mediart/ffheaders.h"

namespace quenlow {

// Splits a filter description at commas outside brackets and quotes (backslash escapes).
std::vector<std::string> SplitFilterDescription(const std::string& ADesc);
// The filter name of one description item ("scale=2:2" -> "scale", "[in]null" -> "null").
std::string FilterItemName(const std::string& AItem);
// True for the filters that run in-process rather than in a library graph.
bool IsNativeVideoFilter(const std::string& AName);

struct TFilterInput {
  int width = 0, height = 0;
  AVPixelFormat pix_fmt = AV_PIX_FMT_NONE;
  AVRational time_base{1, 25};
  AVRational sample_aspect_ratio{0, 1};
};

class TVideoFilterChain {
 public:
  TVideoFilterChain() = default;
  ~TVideoFilterChain() { Clear(); }
  TVideoFilterChain(const TVideoFilterChain&) = delete;
  TVideoFilterChain& operator=(const TVideoFilterChain&) = delete;

  // Builds the chain; negative on failure with the reason in AError.
  int Configure(const TFilterInput& AInput, const std::string& AFilters, int ASwsFlags,
                std::string& AError);
  void Clear();
  // Runs one frame through the chain (its reference is taken); the filtered frames are
  // appended to AOut (the caller frees them).
  int Run(AVFrame* AFrame, std::vector<AVFrame*>& AOut);

  int OutWidth() const { return FOutW; }
  int OutHeight() const { return FOutH; }
  AVPixelFormat OutFormat() const { return FOutFmt; }
  AVRational OutTimeBase() const { return FOutTB; }

 private:
  struct TSegment {
    bool native = false;
    std::string name, args;  // native filter
    AVFilterGraph* graph = nullptr;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
  };
  int ConfigureLibrary(TSegment& ASeg, const TFilterInput& AIn, const std::string& AText,
                       int ASwsFlags, std::string& AError);
  int RunFrom(size_t AIndex, AVFrame* AFrame, std::vector<AVFrame*>& AOut);

  std::vector<TSegment> FSegments;
  int FOutW = 0, FOutH = 0;
  AVPixelFormat FOutFmt = AV_PIX_FMT_NONE;
  AVRational FOutTB{1, 25};
};

}  // namespace quenlow
