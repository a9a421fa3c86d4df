/*
 * Implements the chroma rotation. init binds hue and saturation to own storage or named variables,
 * and config_props and each frame record the chroma shifts. Every slice rereads the values, logs a
 * change once, maps the luma rows to chroma rows and rotates each (U, V) pair about 128 with
 * fixed-point factors.
 */
#include "player/filters_hue.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mediart/ffstub.h"

namespace quenlow {

void hue_factors(int AHue, int ASaturation, int& AS, int& AC) {
  const long double angle = AHue * std::numbers::pi_v<long double> / 100;
  const long double scale = 65536.0L * (ASaturation + 100) / 100;
  // Example: hue 50, saturation 0 gives angle pi/2, so S = 65536 and C = 0. Saturation -100 gives
  // scale 0, so S = C = 0.
  AS = static_cast<int>(std::floor(std::sin(angle) * scale + 0.5L));
  AC = static_cast<int>(std::floor(std::cos(angle) * scale + 0.5L));
}

void hue_process(uint8_t* AU, int AULineSize, uint8_t* AV, int AVLineSize, int AWidth,
                 int AHeight, int AHue, int ASaturation) {
  int s = 0, c = 0;
  hue_factors(AHue, ASaturation, s, c);
  for (int y = 0; y < AHeight; ++y, AU += AULineSize, AV += AVLineSize) {
    for (int x = 0; x < AWidth; ++x) {
      const int u = AU[x] - 128;
      const int v = AV[x] - 128;
      // 0x808000 adds 128 back plus half a unit for rounding. With S = 65536 and C = 0, U = 138, V
      // = 128 (u = 10, v = 0) becomes U = 128, V = 138. With S = C = 0 both become 128, which is
      // grey.
      const int nu = (c * u - s * v + 0x808000) >> 16;
      const int nv = (s * u + c * v + 0x808000) >> 16;
      AU[x] = static_cast<uint8_t>(std::clamp(nu, 0, 255));
      AV[x] = static_cast<uint8_t>(std::clamp(nv, 0, 255));
    }
  }
}

TVfHue::TVfHue(TFilterLog ALog, TFilterVariables& AVariables)
    : FLog(std::move(ALog)),
      FVariables(AVariables),
      h_init(std::make_shared<TFilterValue>(0)),
      s_init(std::make_shared<TFilterValue>(0)) {
  hue = h_init;
  saturation = s_init;
}

void TVfHue::check_values(int32_t& hu, int32_t& sa) {
  bool clamped = false;
  hu = check_value(*hue, "hue", FLog, clamped);
  // Saving a clamped value keeps draw_slice from logging it as a change.
  if (clamped) h_save = hu;
  sa = check_value(*saturation, "saturation", FLog, clamped);
  if (clamped) s_save = sa;
}

int TVfHue::init(const std::string& AArgs) {
  // Reset and rebind first so a repeated init does not keep a previous argument text's values or
  // variables.
  h_init->store(0);
  s_init->store(0);
  hue = h_init;
  saturation = s_init;
  process = hue_process;
  if (parse_equalizer_args(AArgs, FVariables, FLog, hue, saturation) < 0) return -1;
  int32_t hu = 0, sa = 0;
  check_values(hu, sa);
  h_save = hu;
  s_save = sa;
  FilterLog(FLog, FILTER_LOG_DEBUG, Format("hue:%d, saturation:%d\n", hu, sa));
  return 0;
}

int TVfHue::config_props(const TPictureFormat& AInput, TPictureFormat& AOutput) {
  hsub = AInput.hsub;
  vsub = AInput.vsub;
  AOutput = AInput;
  return 0;
}

void TVfHue::draw_slice(const TPlanarPicture& APic, int y, int h) {
  int32_t hu = 0, sa = 0;
  check_values(hu, sa);
  if (hu != h_save || sa != s_save) {
    FilterLog(FLog, FILTER_LOG_DEBUG, Format("hue:%d, saturation:%d\n", hu, sa));
    h_save = hu;
    s_save = sa;
  }
  // Both values zero means no change, so the pass is skipped.
  if ((hu == 0 && sa == 0) || !process) return;
  // Chroma rows from y >> vsub up to the one holding luma row y + h - 1, and all chroma
  // columns (both rounded up, so an odd size leaves no unadjusted last row or column), never
  // past the picture's planes; each plane is stepped with its own line size.
  const int y0 = std::max(y, 0);
  const int y1 = std::min(y + h, APic.h);
  if (y1 <= y0) return;
  const int cy0 = y0 >> vsub;
  // Example at 4:2:0 with a 5-row picture: y = 2, h = 3 gives y0 = 2, y1 = 5, cy0 = 1 and cy1 =
  // ChromaSize(5, 1) = 3, so chroma rows 1 and 2.
  const int cy1 = std::min(ChromaSize(y1, vsub), APic.PlaneHeight(1));
  const int cw = std::min(ChromaSize(APic.w, hsub), APic.PlaneWidth(1));
  if (cy1 <= cy0 || cw <= 0) return;
  process(APic.Row(1, cy0), APic.linesize[1], APic.Row(2, cy0), APic.linesize[2], cw,
          cy1 - cy0, hu, sa);
}

void TVfHue::filter_frame(const TPlanarPicture& AIn, const TPlanarPicture&) {
  // A frame carries its own format: follow it as a new input configuration would.
  hsub = AIn.hsub;
  vsub = AIn.vsub;
  draw_slice(AIn, 0, AIn.h);
}

void register_vf_hue() {
  TNativeFilterDef def;
  def.name = "nativehue";
  def.description = "Software video equalizer(hue and saturation)";
  def.pix_fmts = {AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                  AV_PIX_FMT_YUV410P,  AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV440P,
                  AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                  AV_PIX_FMT_YUVJ440P};
  def.create = [](const TFilterLog& ALog, TFilterVariables& AVariables) {
    return std::make_unique<TVfHue>(ALog, AVariables);
  };
  RegisterNativeFilter<TVfHue>(def);
}

}  // namespace quenlow
