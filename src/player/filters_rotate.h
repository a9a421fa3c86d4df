// "rotate": turns the whole picture by an angle in degrees onto a canvas large enough to hold
// it; canvas outside the rotated picture is background (Y 16, U 128, V 128).
//
// Argument: the angle as a signed integer; empty or absent gives 45. The output size follows
// from the input size and the angle (config_props); filter_frame writes a separate output
// picture of that size.
#pragma once

#include <cstdint>
#include <string>

#include "player/filters_native.h"

namespace quenlow {

class TVfRotate : public TNativeVideoFilter {
 public:
  explicit TVfRotate(TFilterLog ALog = {});

  int init(const std::string& AArgs) override;
  int config_props(const TPictureFormat& AInput, TPictureFormat& AOutput) override;
  bool in_place() const override { return false; }
  void filter_frame(const TPlanarPicture& AIn, const TPlanarPicture& AOut) override;
  // Exchanges numerator and denominator unless the numerator is 0.
  TFilterRatio sample_aspect_ratio(TFilterRatio AInput) const override;

  // The two halves of config_props: the input's chroma shifts and background colour, then
  // the rotation factors, offsets and output size for an input of w x h.
  void config_input(int AHSub, int AVSub);
  void config_output(int w, int h);
  // Fills AOut (output_w x output_h, the chroma shifts of the input) from AIn.
  void end_frame(const TPlanarPicture& AIn, const TPlanarPicture& AOut) const;

  int32_t angle() const { return ang; }
  int out_width() const { return output_w; }
  int out_height() const { return output_h; }
  float translate_x() const { return transx; }
  float translate_y() const { return transy; }

 private:
  TFilterLog FLog;
  int32_t ang = 45;  // degrees
  int hsub = 1, vsub = 1;
  float transx = 0, transy = 0;
  float sinx = 0, cosx = 1;
  int output_h = 0, output_w = 0;
  uint8_t backcolor[3] = {16, 128, 128};
};

}  // namespace quenlow
