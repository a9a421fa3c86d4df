// "nativehue": hue rotation and saturation on the two chroma planes, in place.
//
// Arguments "hue:saturation:hue-id:saturation-id" (filter_args.h); both values in -100..100,
// read through their variables at every slice. Hue -100..100 maps to a rotation of
// -180..180 degrees; saturation -100 gives grey, 100 doubles the chroma.
#pragma once

#include <cstdint>
#include <string>

#include "player/filters_native.h"

namespace quenlow {

// The fixed-point rotation factors: S = floor(sin(angle) * 65536 * (sa + 100) / 100 + 0.5),
// C likewise with cos, angle = hu * pi / 100, computed in extended precision.
void hue_factors(int AHue, int ASaturation, int& AS, int& AC);

// Rotates AHeight rows of AWidth (U, V) sample pairs.
void hue_process(uint8_t* AU, int AULineSize, uint8_t* AV, int AVLineSize, int AWidth,
                 int AHeight, int AHue, int ASaturation);

class TVfHue : public TNativeVideoFilter {
 public:
  explicit TVfHue(TFilterLog ALog = {}, TFilterVariables& AVariables = FilterVariables());

  int init(const std::string& AArgs) override;
  // Takes the chroma shifts of the input.
  int config_props(const TPictureFormat& AInput, TPictureFormat& AOutput) override;
  bool in_place() const override { return true; }
  void filter_frame(const TPlanarPicture& AIn, const TPlanarPicture& AOut) override;

  // The chroma rows covering luma rows y .. y + h - 1, in place, with the chroma shifts of
  // config_props (filter_frame takes them from the frame).
  void draw_slice(const TPlanarPicture& APic, int y, int h);

  int32_t hue_value() const { return hue->load(std::memory_order_relaxed); }
  int32_t saturation_value() const { return saturation->load(std::memory_order_relaxed); }

 private:
  void check_values(int32_t& hu, int32_t& sa);

  TFilterLog FLog;
  TFilterVariables& FVariables;
  TFilterValueRef hue, saturation;  // the variables read at every slice
  TFilterValueRef h_init, s_init;   // own storage, used when no variable is named
  int32_t h_save = 0, s_save = 0;   // last values seen
  int vsub = 1, hsub = 1;           // chroma shifts of the input
  void (*process)(uint8_t*, int, uint8_t*, int, int, int, int, int) = nullptr;
};

}  // namespace quenlow
