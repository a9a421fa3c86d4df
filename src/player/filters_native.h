// The in-process video filters "nativeeq", "nativehue" and "rotate", and the table through
// which the engine finds them by name.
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

// Adds a definition unless one of the same name (compared exactly) is registered. True when
// added.
bool RegisterNativeFilter(const TNativeFilterDef& AFilter);
std::optional<TNativeFilterDef> FindNativeFilter(const std::string& AName);
bool IsNativeFilter(const std::string& AName);
// Empties the table (for tests).
void UnregisterNativeFilters();

// A new, uninitialised instance of the registered filter AName; nullptr when not registered.
std::unique_ptr<TNativeVideoFilter> CreateNativeFilter(
    const std::string& AName, const TFilterLog& ALog,
    TFilterVariables& AVariables = FilterVariables());

// Registration of the three filters (each skips itself when already registered).
void register_vf_eq();      // filters_eq.cpp
void register_vf_hue();     // filters_hue.cpp
void register_vf_rotate();  // filters_rotate.cpp

}  // namespace quenlow
