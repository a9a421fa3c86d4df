// "nativeeq": brightness and contrast on the luma plane, in place.
//
// Arguments "brightness:contrast:brightness-id:contrast-id" (filter_args.h). The two values
// are read through their variables at every slice, so a TFilterVariables variable named in the
// arguments steers the filter while it runs. Both values live in -100..100.
#pragma once

#include <cstdint>
#include <string>

#include "player/filters_native.h"

namespace quenlow {

// Adjusts h rows of w luma samples starting at ALine: C = ((contrast + 100) * 65536) / 100,
// B = ((brightness + 100) * 511) / 200 - 128 - (C >> 9), p' = clamp(((p * C) >> 16) + B).
void eq_process(uint8_t* ALine, int ALineSize, int AWidth, int AHeight, int ABrightness,
                int AContrast);

class TVfEq : public TNativeVideoFilter {
 public:
  explicit TVfEq(TFilterLog ALog = {}, TFilterVariables& AVariables = FilterVariables());

  int init(const std::string& AArgs) override;
  int config_props(const TPictureFormat& AInput, TPictureFormat& AOutput) override;
  bool in_place() const override { return true; }
  void filter_frame(const TPlanarPicture& AIn, const TPlanarPicture& AOut) override;

  // Rows y .. y + h - 1 of the picture's luma plane, in place (the values are read first).
  void draw_slice(const TPlanarPicture& APic, int y, int h);

  int32_t brightness_value() const { return brightness->load(std::memory_order_relaxed); }
  int32_t contrast_value() const { return contrast->load(std::memory_order_relaxed); }

 private:
  void check_values(int32_t& b, int32_t& c);

  TFilterLog FLog;
  TFilterVariables& FVariables;
  TFilterValueRef brightness, contrast;  // the variables read at every slice
  TFilterValueRef b_init, c_init;        // own storage, used when no variable is named
  int32_t b_save = 0, c_save = 0;        // last values seen
  void (*process)(uint8_t*, int, int, int, int, int) = nullptr;
};

}  // namespace quenlow
