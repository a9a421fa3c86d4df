// Synthesis of the test picture and the test sound (see tests/common/fixture_catalog.h).
#pragma once

#include <cstdint>
#include <vector>

#include "mediart/ffheaders.h"

namespace quenlow::mkfixtures {

// Draws picture number AFrameNo into AFrame (8-bit planar YUV of any chroma subsampling,
// buffers allocated): the frame-number bits, the grey band, scrolling colour bars and a
// moving square. ANoise > 0 adds deterministic luma noise of that amplitude below the band
// (new every picture), which gives benchmark clips a realistic bit rate.
void DrawPicture(AVFrame* AFrame, int AFrameNo, int ANoise = 0);

// Draws picture number AFrameNo of the textured clip: the frame-number bits and the grey band
// as DrawPicture, below them a camera pan over a detailed texture (2.25 px left and 1 px up per
// picture, quarter-pixel positions blended) with a textured block moving across it the other
// way, and ANoise as in DrawPicture: content that motion prediction and B-frames work on as
// they do on filmed video.
void DrawTexture(AVFrame* AFrame, int AFrameNo, int ANoise = 0);

// The colour card of tests/common/fixture_catalog.h (ColourCardRGB) into a YUV 4:2:0 frame, in
// full or limited range, with the BT.709 or the BT.601 matrix.
void DrawColourCard(AVFrame* AFrame, bool AFull, bool ABt709);

// One sine tone per channel.
struct TTone {
  double Hz;
  double Peak;
};

// Fills AFrame (format, channel count and nb_samples set, buffers allocated) with the tones,
// starting at sample AFirstSample. Supports u8, s16, s32, flt, dbl, packed and planar.
void FillSound(AVFrame* AFrame, const std::vector<TTone>& ATones, int ASampleRate,
               int64_t AFirstSample);

// A bitmap subtitle event picture: AWidth x AHeight palette indices (0 transparent, 1 white,
// 2 black): a white box, 2 px black border, ABars black vertical bars.
std::vector<uint8_t> SubtitleBitmap(int AWidth, int AHeight, int ABars);

}  // namespace quenlow::mkfixtures
