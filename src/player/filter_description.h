// Splitting a video filter description so the engine can run in-process filters at their
// place in the chain and hand every run of other filters to one media-library graph.
//
// "nativeeq=0:0:7:8, scale=320:240, hflip, nativehue=10:0" becomes the stages
//   native "nativeeq" args "0:0:7:8" | graph "scale=320:240,hflip" | native "nativehue" args "10:0".
// Commas inside '...' quotes, after a backslash or inside [...] link labels do not split.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quenlow {

struct TFilterSegment {
  std::string Text;        // the segment as written, surrounding blanks removed
  std::string Name;        // the filter name, without an "@instance" suffix
  std::string Args;        // the text after "=", unquoted and unescaped; empty without "="
  bool HasArgs = false;    // the segment has "="
  bool HasLabels = false;  // the segment carries [link] labels
};

// The description cut at top-level commas (each piece as written, not trimmed). ASemicolon,
// when given, tells whether a top-level ";" (several chains) occurs.
std::vector<std::string> SplitFilterDescription(const std::string& ADesc,
                                                bool* ASemicolon = nullptr);

// Reads one segment: leading labels, name, "=" and arguments, trailing labels.
TFilterSegment ParseFilterSegment(const std::string& AText);

struct TFilterStage {
  bool Native = false;
  std::string Name;   // native: the filter name
  std::string Args;   // native: its argument text
  std::string Graph;  // library: the description of one graph (segments joined by ",")
};

// Cuts ADesc into stages. Segments whose name AIsNative accepts become native stages, each
// maximal run of other segments one library stage. A description naming no native filter is
// one library stage exactly as given (so complex graphs pass untouched); an empty or blank
// description gives no stage. Returns false with AError when a native filter cannot be placed:
// the description has several chains (";"), a native segment carries link labels, or a
// segment is empty.
bool BuildFilterStages(const std::string& ADesc,
                       const std::function<bool(const std::string&)>& AIsNative,
                       std::vector<TFilterStage>& AStages, std::string& AError);

}  // namespace quenlow
