/*
 * Implements the luma equaliser. init binds brightness and contrast to the filter's own storage or
 * to named variables. Every slice reads them again, logs a change once, and runs the fixed-point
 * pass over the rows in range. The pass is held through a pointer that init sets, so a filter
 * never initialised does nothing.
 */
#include "player/filters_eq.h"

#include <algorithm>

#include "mediart/ffstub.h"

namespace quenlow {

void eq_process(uint8_t* ALine, int ALineSize, int AWidth, int AHeight, int ABrightness,
                int AContrast) {
  // Example: brightness 100, contrast 0 gives C = 65536 and B = 511 - 128 - 128 = 255, so 0
  // becomes 255. Brightness -100 gives B = -256, so 255 becomes 0.
  const int contrast = ((AContrast + 100) * 65536) / 100;
  const int brightness = ((ABrightness + 100) * 511) / 200 - 128 - (contrast >> 9);
  for (int y = 0; y < AHeight; ++y, ALine += ALineSize) {
    for (int x = 0; x < AWidth; ++x) {
      const int p = ((ALine[x] * contrast) >> 16) + brightness;
      ALine[x] = static_cast<uint8_t>(std::clamp(p, 0, 255));
    }
  }
}

TVfEq::TVfEq(TFilterLog ALog, TFilterVariables& AVariables)
    : FLog(std::move(ALog)),
      FVariables(AVariables),
      b_init(std::make_shared<TFilterValue>(0)),
      c_init(std::make_shared<TFilterValue>(0)) {
  brightness = b_init;
  contrast = c_init;
}

void TVfEq::check_values(int32_t& b, int32_t& c) {
  bool clamped = false;
  b = check_value(*brightness, "brightness", FLog, clamped);
  // Saving a clamped value keeps draw_slice from logging it as a change.
  if (clamped) b_save = b;
  c = check_value(*contrast, "contrast", FLog, clamped);
  if (clamped) c_save = c;
}

int TVfEq::init(const std::string& AArgs) {
  // Reset and rebind first so a repeated init does not keep the values or variables of a previous
  // argument text.
  b_init->store(0);
  c_init->store(0);
  brightness = b_init;
  contrast = c_init;
  process = eq_process;
  if (parse_equalizer_args(AArgs, FVariables, FLog, brightness, contrast) < 0) return -1;
  int32_t b = 0, c = 0;
  check_values(b, c);
  b_save = b;
  c_save = c;
  FilterLog(FLog, FILTER_LOG_DEBUG, Format("brightness:%d, contrast:%d\n", b, c));
  return 0;
}

int TVfEq::config_props(const TPictureFormat& AInput, TPictureFormat& AOutput) {
  AOutput = AInput;
  return 0;
}

void TVfEq::draw_slice(const TPlanarPicture& APic, int y, int h) {
  int32_t b = 0, c = 0;
  check_values(b, c);
  if (b != b_save || c != c_save) {
    FilterLog(FLog, FILTER_LOG_DEBUG, Format("brightness:%d, contrast:%d\n", b, c));
    b_save = b;
    c_save = c;
  }
  // Rows outside the picture are never touched.
  const int y0 = std::max(y, 0);
  // Example: y = -2, h = 5 on a 10-row picture adjusts rows 0 to 2.
  const int y1 = std::min(y + h, APic.h);
  // Both values zero skips the pass entirely.
  if ((b != 0 || c != 0) && process && y1 > y0)
    process(APic.Row(0, y0), APic.linesize[0], APic.w, y1 - y0, b, c);
}

void TVfEq::filter_frame(const TPlanarPicture& AIn, const TPlanarPicture&) {
  draw_slice(AIn, 0, AIn.h);
}

void register_vf_eq() {
  TNativeFilterDef def;
  def.name = "nativeeq";
  def.description = "Software video equalizer(brightness and contrast)";
  def.pix_fmts = {AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                  AV_PIX_FMT_YUV410P,  AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV440P,
                  AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                  AV_PIX_FMT_YUVJ440P};
  def.create = [](const TFilterLog& ALog, TFilterVariables& AVariables) {
    return std::make_unique<TVfEq>(ALog, AVariables);
  };
  RegisterNativeFilter<TVfEq>(def);
}

}  // namespace quenlow
