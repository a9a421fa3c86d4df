// The table of the program's own video filters ("nativeeq", "nativehue", "rotate", ...), which
// run in-process on decoded frames at their place in a filter chain. The player splits a filter
// description at its top-level commas and looks each name up here before handing it to the
// filter library.
//
// A filter is described by a constant record with static lifetime:
//   init(args, &priv)        parses the argument text (what follows "=" in the description;
//                            nullptr or "" when there is none) and creates the instance state.
//                            Returns 0, or a negative library error code: the chain then fails
//                            to build. Messages go to the library's log (av_log).
//   process_frame(priv, &f)  filters one frame of one of pix_fmts. The frame is writable (the
//                            player makes it so before the call); the filter changes it in place,
//                            or replaces *f with a new frame (for a new size) after freeing the
//                            old one. Returns 0, or a negative error code (the frame is dropped).
//   uninit(priv)             frees the instance state (priv may be nullptr); may be nullptr.
//   user_data                what the registering code keeps with its record (the player's
//                            in-process filters hang their own description there); the table
//                            never looks at it. May be nullptr.
// Instances are created, used and freed on the player's video thread.
#pragma once

#include <string>
#include <vector>

#include "mediart/ffheaders.h"

namespace quenlow {

struct TVideoFilter {
  const char* name;                 // unique, case-sensitive
  const char* description;          // may be nullptr
  const AVPixelFormat* pix_fmts;    // accepted input formats, ended by AV_PIX_FMT_NONE
  int (*init)(const char* args, void** priv);
  int (*process_frame)(void* priv, AVFrame** frame);
  void (*uninit)(void* priv);
  const void* user_data;
};

// Adds AFilter to the table unless a filter with the same name is there (then nothing changes:
// registering a record twice, or a second record with a taken name, leaves one registration).
// True when it was added. A record without name or process_frame is a programming error
// (EAssertionFailed).
bool RegisterVideoFilter(const TVideoFilter* AFilter);

// Takes AFilter out of the table; false when it was not registered.
bool UnregisterVideoFilter(const TVideoFilter* AFilter);

// The registered filter named AName (exact, case-sensitive), or nullptr.
const TVideoFilter* FindVideoFilter(const std::string& AName);

// The registered filters, in registration order.
std::vector<const TVideoFilter*> RegisteredVideoFilters();

}  // namespace quenlow
