// Subtitle blending into a planar YUV 4:2:0 picture: bitmap subtitle rectangles (palette
// converted to YUV with alpha) and the coverage bitmaps of rendered text.
#pragma once

#include <cstdint>

#include "player/filter_picture.h"

struct AVSubtitle;
struct AVSubtitleRect;

namespace quenlow {

inline constexpr int SCALEBITS = 10;
inline constexpr int ONE_HALF = 1 << (SCALEBITS - 1);
inline constexpr int BPP = 1;

// One palette entry a<<24 | r<<16 | g<<8 | b to a<<24 | Y<<16 | U<<8 | V (BT.601 studio range,
// 10-bit fixed point).
uint32_t rgba_to_yuva(uint32_t ARGBA);
void convert_palette_to_yuva(uint32_t* APalette, int ANbColors);
// Converts the palettes of every rectangle of a bitmap subtitle (format 0) and returns true;
// any other format is left alone and gives false (such subtitles are not shown).
bool convert_subtitle_palettes(AVSubtitle& ASub);

// ALPHA_BLEND(a, old, new, s) = ((old << s) * (255 - a) + new * a) / (255 << s).
constexpr int alpha_blend(int a, int oldp, int newp, int s) {
  return ((oldp << s) * (255 - a) + newp * a) / (255 << s);
}

// A subtitle rectangle: one palette index per pixel, palette already converted to YUVA.
struct TSubtitleRect {
  int x = 0, y = 0, w = 0, h = 0;
  const uint8_t* pixels = nullptr;
  int linesize = 0;
  const uint32_t* palette = nullptr;
  int nb_colors = 0;
};

// Blends ARect into the picture ADst of size imgw x imgh (planes 0, 1, 2 = Y, U, V; a YV12
// overlay is described with its planes 1 and 2 exchanged by the caller). The rectangle is
// clipped: its size to the picture, then its position so that it fits. A pixel whose index lies
// outside the palette is transparent.
void blend_subrect(const TPlanarPicture& ADst, const TSubtitleRect& ARect, int imgw, int imgh);
void blend_subrect(const TPlanarPicture& ADst, const AVSubtitleRect& ARect, int imgw, int imgh);

// One coverage bitmap of rendered text in one colour: per pixel 0 (none) .. 255 (full), at
// (x, y) of the picture; colour a<<24 | r<<16 | g<<8 | b with a = 255 opaque.
struct TAlphaBitmap {
  int x = 0, y = 0, w = 0, h = 0;
  const uint8_t* coverage = nullptr;
  int stride = 0;
  uint32_t argb = 0;
};

// Blends ABitmap into a 4:2:0 picture of size imgw x imgh, clipped to it: luma per pixel,
// chroma per 2 x 2 block with the block's mean coverage (uncovered pixels count as 0).
void blend_alpha_bitmap(const TPlanarPicture& ADst, const TAlphaBitmap& ABitmap, int imgw,
                        int imgh);

}  // namespace quenlow
