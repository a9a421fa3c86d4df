// The video filter chain between the decoder and the picture queue. The description is cut
// into stages by BuildFilterStages (filter_description.h): each run of library filters becomes
// one libavfilter graph (buffer -> chain -> buffersink, limited range yuv420p out on every
// library version), and every filter of the
// native table (filters_native.h) runs in-process at its place. A chain whose input is not
// yuv420p starts with a library graph that brings it to yuv420p (full range yuv420p is brought
// to limited range in one pass of its own); a yuv420p picture that no library filter asks for
// passes by reference (no graph, no copy). A graph runs on the video
// thread alone unless one of its filters works on slices in threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mediart/ffheaders.h"
#include "player/filters_native.h"

namespace quenlow {

struct TFilterInput {
  int width = 0, height = 0;
  AVPixelFormat pix_fmt = AV_PIX_FMT_NONE;
  AVRational time_base{1, 25};
  AVRational sample_aspect_ratio{0, 1};
  // As the pictures say (libraries that negotiate them are told, see ffcompat.h).
  AVColorRange color_range = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
};

// Registers the three in-process filters ("nativeeq", "nativehue", "rotate"); an application
// does this before it plays with them in its filter description.
void RegisterNativeVideoFilters();

// The quarter turn (0, 90, 180 or 270 degrees clockwise) the stream's display matrix asks for,
// and the library filters that make it (empty for 0). A matrix that is no quarter turn is
// ignored. (video.cpp)
int DisplayRotation(const AVStream* AStream);
std::string RotationFilters(int ADegrees);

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
  // The library graphs of the chain (none when the pictures need none).
  int GraphCount() const;

 private:
  struct TSegment {
    // Native stage.
    std::unique_ptr<TNativeVideoFilter> filter;
    std::vector<AVPixelFormat> pix_fmts;
    TPictureFormat out;
    // Full range yuv420p to limited range (no filter of its own).
    bool range = false;
    // Library stage.
    AVFilterGraph* graph = nullptr;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
  };
  // With AThreads false, kWantsThreads when a filter of AText works on slices in threads
  // (the graph is then made again with threads).
  static constexpr int kWantsThreads = 1;
  int ConfigureLibrary(TSegment& ASeg, const TFilterInput& AIn, const std::string& AText,
                       int ASwsFlags, bool AThreads, std::string& AError);
  int ConfigureNative(TSegment& ASeg, TFilterInput& AIn, const std::string& AName,
                      const std::string& AArgs, std::string& AError);
  int RunNative(TSegment& ASeg, AVFrame* AFrame, AVFrame** AResult);
  int RunFrom(size_t AIndex, AVFrame* AFrame, std::vector<AVFrame*>& AOut);

  std::vector<TSegment> FSegments;
  int FOutW = 0, FOutH = 0;
  AVPixelFormat FOutFmt = AV_PIX_FMT_NONE;
  AVRational FOutTB{1, 25};
};

}  // namespace quenlow
