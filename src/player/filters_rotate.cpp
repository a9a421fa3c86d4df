/*
 * Rotates an 8-bit planar YUV picture by a whole number of degrees onto a canvas sized to hold it.
 * init sets the angle. config_props then runs config_input and config_output, which fix the chroma
 * shifts, sine, cosine, offsets and output size that end_frame reads for every frame. end_frame
 * maps each output sample back through the inverse rotation to its nearest source sample, and
 * paints samples that fall outside the source with the background.
 */
#include "player/filters_rotate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mediart/ffstub.h"

namespace quenlow {

namespace {

// Keeps only the positive part, so M(-3.5) is 0 and M(2) is 2.
float M(float x) { return x > 0 ? x : 0.0f; }

}  // namespace

TVfRotate::TVfRotate(TFilterLog ALog) : FLog(std::move(ALog)) {}

int TVfRotate::init(const std::string& AArgs) {
  // Reset first, so that empty arguments on a repeated init give 45 again rather than the previous
  // angle.
  ang = 45;
  const std::string text = TrimField(AArgs);
  if (text.empty()) return 0;
  std::string error;
  int32_t value = 0;
  if (!ParseFilterInt(text, value, error)) {
    FilterLog(FLog, FILTER_LOG_ERROR, Format("failed to parsing parameters: %s\n", error.c_str()));
    return -1;
  }
  ang = value;
  return 0;
}

void TVfRotate::config_input(int AHSub, int AVSub) {
  hsub = AHSub;
  vsub = AVSub;
  backcolor[0] = 16;
  backcolor[1] = 128;
  backcolor[2] = 128;
}

void TVfRotate::config_output(int w, int h) {
  const double radians = ang * std::numbers::pi / 180;
  sinx = static_cast<float>(std::sin(radians));
  cosx = static_cast<float>(std::cos(radians));
  // The offsets move the rotated corners so that none is negative. For a 100x100 input at 45
  // degrees, sin = cos ≈ 0.7071, which gives transx ≈ 70.71, transy 0 and both output sides
  // floor(141.42) = 141; at 90 degrees transx = h and the output is h x w.
  transx = M(h * sinx) + M(-w * cosx);
  transy = M(-h * cosx) + M(-w * sinx);
  const float ow = M(w * cosx) + M(-sinx * h) + transx;
  const float oh = M(h * cosx) + M(w * sinx) + transy;
  output_w = static_cast<int>(std::floor(ow));
  output_h = static_cast<int>(std::floor(oh));
}

int TVfRotate::config_props(const TPictureFormat& AInput, TPictureFormat& AOutput) {
  if (AInput.w < 0 || AInput.h < 0) return -1;
  config_input(AInput.hsub, AInput.vsub);
  config_output(AInput.w, AInput.h);
  AOutput = AInput;
  AOutput.w = output_w;
  AOutput.h = output_h;
  return 0;
}

void TVfRotate::end_frame(const TPlanarPicture& AIn, const TPlanarPicture& AOut) const {
  const int in_w = AIn.w, in_h = AIn.h;
  // Clamped to the output picture, so an output smaller than the size config_props computed is not
  // overrun.
  const int out_w = std::min(output_w, AOut.w), out_h = std::min(output_h, AOut.h);

  for (int i = 0; i < out_h; ++i) {
    uint8_t* dst = AOut.Row(0, i);
    for (int j = 0; j < out_w; ++j) {
      // Inverse rotation of output (j, i) about the offsets, rounded to nearest by adding 0.5
      // before the floor; line is the source x and column the source y.
      const int line = static_cast<int>(std::floor(sinx * (i - transy) + (j - transx) * cosx + 0.5f));
      const int column = static_cast<int>(std::floor((i - transy) * cosx - (j - transx) * sinx + 0.5f));
      dst[j] = line >= 0 && line < in_w && column >= 0 && column < in_h ? AIn.Row(0, column)[line]
                                                                        : backcolor[0];
    }
  }

  // Every chroma sample of the output (rounded-up plane size, so an odd output size has its
  // last chroma column and row written too); source positions are kept inside the input's
  // chroma planes.
  const int cw = std::min(ChromaSize(out_w, hsub), AOut.PlaneWidth(1));
  const int ch = std::min(ChromaSize(out_h, vsub), AOut.PlaneHeight(1));
  const int in_cw = AIn.PlaneWidth(1), in_ch = AIn.PlaneHeight(1);
  for (int plane = 1; plane <= 2; ++plane) {
    for (int i = 0; i < ch; ++i) {
      uint8_t* dst = AOut.Row(plane, i);
      // The luma row that chroma row i stands for; with vsub 1 it is 2i.
      const int i2 = (i + vsub / 2) << vsub;
      for (int j = 0; j < cw; ++j) {
        const int j2 = (j + hsub / 2) << hsub;
        const int line = static_cast<int>(sinx * (i2 - transy) + (j2 - transx) * cosx + 0.5f);
        const int column = static_cast<int>((i2 - transy) * cosx - (j2 - transx) * sinx + 0.5f);
        if (line >= 0 && line < in_w && column >= 0 && column < in_h) {
          // Turns the source luma position back into a chroma one, capped at the input's last
          // chroma column and row.
          const int x = std::min((line + hsub / 2) >> hsub, in_cw - 1);
          const int y = std::min((column + vsub / 2) >> vsub, in_ch - 1);
          dst[j] = AIn.Row(plane, y)[x];
        } else {
          dst[j] = backcolor[plane];
        }
      }
    }
  }
}

void TVfRotate::filter_frame(const TPlanarPicture& AIn, const TPlanarPicture& AOut) {
  end_frame(AIn, AOut);
}

// A zero numerator is returned as is, so no zero denominator is produced.
TFilterRatio TVfRotate::sample_aspect_ratio(TFilterRatio AInput) const {
  if (AInput.num == 0) return AInput;
  return {AInput.den, AInput.num};
}

void register_vf_rotate() {
  TNativeFilterDef def;
  def.name = "rotate";
  // All of these are 8-bit planar YUV formats, matching the three planes of one-byte samples that
  // end_frame reads.
  def.pix_fmts = {AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV420P,
                  AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV410P,  AV_PIX_FMT_YUVJ444P,
                  AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV440P,
                  AV_PIX_FMT_YUVJ440P};
  def.create = [](const TFilterLog& ALog, TFilterVariables&) {
    return std::make_unique<TVfRotate>(ALog);
  };
  RegisterNativeFilter<TVfRotate>(def);
}

}  // namespace quenlow
