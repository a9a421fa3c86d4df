// The in-process video filters "nativeeq", "nativehue" and "rotate". They are registered in the
// program's one table of video filters (mediart/videofilters.h) and found there by name: each
// registration is a table record whose C entry points create, run and free the filter on an
// AVFrame, and whose user data is the definition below, which the engine's chain reads back.
//
// The player splits its filter description (filter_description.h); a segment whose name is
// registered here runs in-process at its place in the chain, every other run of segments
// becomes a graph of the media library. Per filter instance the engine:
//   1. f = CreateNativeFilter(name, log)      (nullptr: name not registered)
//   2. f->init(args)                          (< 0: the graph fails to configure)
//   3. f->config_props(input, output)         (< 0: failure; again when the input size changes)
//   4. per frame: in_place() ? f->filter_frame(pic, pic) : f->filter_frame(in, out) with out a
//      writable picture of the output size; the frame's sample aspect ratio becomes
//      f->sample_aspect_ratio(sar).
// The frames must be in one of the definition's pixel formats (pix_fmts).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mediart/ffheaders.h"
#include "mediart/videofilters.h"
#include "player/filter_args.h"
#include "player/filter_picture.h"
#include "player/filter_variables.h"

namespace quenlow {

struct TFilterRatio {
  int num = 0;
  int den = 1;
  bool operator==(const TFilterRatio&) const = default;
};

// Size and chroma shifts of the pictures on a link.
struct TPictureFormat {
  int w = 0;
  int h = 0;
  int hsub = 1;
  int vsub = 1;
};

class TNativeVideoFilter {
 public:
  virtual ~TNativeVideoFilter() = default;
  // Reads the argument text (what follows "=" in the description). 0, or -1 on failure.
  virtual int init(const std::string& AArgs) = 0;
  // Configures for the input link and gives the output link's format. 0, or negative.
  virtual int config_props(const TPictureFormat& AInput, TPictureFormat& AOutput) = 0;
  // True when filter_frame changes its input in place (AOut is then not used).
  virtual bool in_place() const = 0;
  virtual void filter_frame(const TPlanarPicture& AIn, const TPlanarPicture& AOut) = 0;
  virtual TFilterRatio sample_aspect_ratio(TFilterRatio AInput) const { return AInput; }
};

using TNativeFilterFactory =
    std::function<std::unique_ptr<TNativeVideoFilter>(const TFilterLog&, TFilterVariables&)>;

struct TNativeFilterDef {
  std::string name;
  std::string description;                 // empty for "rotate"
  std::vector<AVPixelFormat> pix_fmts;     // accepted input formats
  TNativeFilterFactory create;
};

// The C entry points of the records: an instance made by ADef.create (with the engine's log and
// variables), initialised with the argument text; run on a frame of one of the accepted formats
// (configured again whenever the frame's size changes); freed.
int NativeFilterInit(const TNativeFilterDef& ADef, const char* AArgs, void** APriv);
int NativeFilterProcess(void* APriv, AVFrame** AFrame);
void NativeFilterUninit(void* APriv);

// The table's record of filter class F (one record per class).
template <typename F>
struct TNativeFilterRecord {
  static inline TNativeFilterDef Def;
  static inline std::vector<AVPixelFormat> Formats;  // Def.pix_fmts and AV_PIX_FMT_NONE
  static inline TVideoFilter Record{};
  static int Init(const char* AArgs, void** APriv) { return NativeFilterInit(Def, AArgs, APriv); }
};

// Adds the definition to the table of video filters unless a filter of the same name (compared
// exactly) is registered, or F's record already is. True when added.
bool RegisterNativeFilter(TNativeFilterDef& ADef, std::vector<AVPixelFormat>& AFormats,
                          TVideoFilter& ARecord, int (*AInit)(const char*, void**),
                          const TNativeFilterDef& AFilter);
template <typename F>
bool RegisterNativeFilter(const TNativeFilterDef& AFilter) {
  using R = TNativeFilterRecord<F>;
  return RegisterNativeFilter(R::Def, R::Formats, R::Record, &R::Init, AFilter);
}
// The definition of the in-process filter AName; none for a name that is not registered or a
// filter registered by other code.
std::optional<TNativeFilterDef> FindNativeFilter(const std::string& AName);
bool IsNativeFilter(const std::string& AName);
// Takes every in-process filter out of the table (for tests).
void UnregisterNativeFilters();

// Runs a configured filter on AFrame: in place (the frame is made writable first; *AResult is
// then nullptr), or into a new frame of the output size AOut (*AResult; AFrame is left to the
// caller). The sample aspect ratio is the filter's. 0, or a negative error code.
int FilterFrameNative(TNativeVideoFilter& AFilter, const TPictureFormat& AOut, AVFrame* AFrame,
                      AVFrame** AResult);

// A new, uninitialised instance of the registered filter AName; nullptr when not registered.
std::unique_ptr<TNativeVideoFilter> CreateNativeFilter(
    const std::string& AName, const TFilterLog& ALog,
    TFilterVariables& AVariables = FilterVariables());

// Registration of the three filters (each skips itself when already registered).
void register_vf_eq();      // filters_eq.cpp
void register_vf_hue();     // filters_hue.cpp
void register_vf_rotate();  // filters_rotate.cpp

}  // namespace quenlow
