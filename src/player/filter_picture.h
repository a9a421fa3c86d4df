// Planar YUV pictures as the in-process filters and the subtitle blender see them: plane
// pointers and line sizes plus the size and chroma shifts. TPlanarPicture only describes
// memory owned elsewhere (a decoded frame, an overlay); TPictureBuffer owns its planes.
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;

namespace quenlow {

// Samples in a chroma row or column of a luma extent n with chroma shift s (rounded up, so
// an odd luma size still has a chroma sample for its last luma column or row).
constexpr int ChromaSize(int n, int s) { return -((-n) >> s); }

struct TPlanarPicture {
  uint8_t* data[4] = {};
  int linesize[4] = {};
  int w = 0;     // luma width
  int h = 0;     // luma height
  int hsub = 1;  // horizontal chroma shift (1 for 4:2:0)
  int vsub = 1;  // vertical chroma shift (1 for 4:2:0)

  int PlaneWidth(int plane) const { return plane == 0 ? w : ChromaSize(w, hsub); }
  int PlaneHeight(int plane) const { return plane == 0 ? h : ChromaSize(h, vsub); }
  uint8_t* Row(int plane, int y) const { return data[plane] + static_cast<intptr_t>(y) * linesize[plane]; }
};

// Describes a frame's three planes. The chroma shifts come from the frame's pixel format
// (through the bound av_pix_fmt_desc_get); a format without a descriptor is taken as 4:2:0.
TPlanarPicture PictureFromAVFrame(const AVFrame* AFrame);

// A picture with planes of its own, rows packed (line size = plane width).
class TPictureBuffer {
 public:
  TPictureBuffer() = default;
  TPictureBuffer(int AWidth, int AHeight, int AHSub = 1, int AVSub = 1);

  const TPlanarPicture& Picture() const { return FPicture; }
  uint8_t& At(int APlane, int AX, int AY) { return FPicture.Row(APlane, AY)[AX]; }
  uint8_t At(int APlane, int AX, int AY) const { return FPicture.Row(APlane, AY)[AX]; }
  void Fill(int APlane, uint8_t AValue);

 private:
  std::vector<uint8_t> FPlanes[3];
  TPlanarPicture FPicture;
};

}  // namespace quenlow
