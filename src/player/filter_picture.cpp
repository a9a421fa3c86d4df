/*
 * Builds picture descriptions from decoded frames and pictures that own packed planes; both are
 * read through TPlanarPicture's plane and row access.
 */
#include "player/filter_picture.h"

#include <algorithm>

#include "mediart/avutil_stubs.h"

namespace quenlow {

TPlanarPicture PictureFromAVFrame(const AVFrame* AFrame) {
  TPlanarPicture p;
  for (int i = 0; i < 4; ++i) {
    p.data[i] = AFrame->data[i];
    p.linesize[i] = AFrame->linesize[i];
  }
  p.w = AFrame->width;
  p.h = AFrame->height;
  // With no bound lookup or no descriptor, the default shifts of 1 (4:2:0) stay.
  const AVPixFmtDescriptor* desc =
      ff::av_pix_fmt_desc_get ? ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format))
                              : nullptr;
  if (desc) {
    p.hsub = desc->log2_chroma_w;
    p.vsub = desc->log2_chroma_h;
  }
  return p;
}

TPictureBuffer::TPictureBuffer(int AWidth, int AHeight, int AHSub, int AVSub) {
  FPicture.w = std::max(AWidth, 0);
  FPicture.h = std::max(AHeight, 0);
  FPicture.hsub = AHSub;
  FPicture.vsub = AVSub;
  for (int i = 0; i < 3; ++i) {
    const int pw = FPicture.PlaneWidth(i);
    const int ph = FPicture.PlaneHeight(i);
    // Example: 5x3 at 4:2:0 gives 15+1 luma bytes and 3*2+1 bytes per chroma plane. The extra byte
    // keeps data non-null even at 0x0.
    FPlanes[i].assign(static_cast<size_t>(pw) * ph + 1, 0);  // never empty: data stays valid
    FPicture.data[i] = FPlanes[i].data();
    FPicture.linesize[i] = pw;
  }
}

void TPictureBuffer::Fill(int APlane, uint8_t AValue) {
  std::fill(FPlanes[APlane].begin(), FPlanes[APlane].end(), AValue);
}

}  // namespace quenlow
