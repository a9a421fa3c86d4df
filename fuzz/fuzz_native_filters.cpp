// The in-process filters "nativeeq", "nativehue" and "rotate": init with any argument text,
// then (when it succeeds) configuration for a small picture and one frame through the filter.
//
// Input: byte 0 picks the filter, bytes 1-2 the picture size (1..64 each), byte 3 the chroma
// shifts; the rest is the argument text.
#include "fuzz_util.h"
#include "player/filters_native.h"

using namespace quenlow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    register_vf_eq();
    register_vf_hue();
    register_vf_rotate();
    return true;
  }();
  (void)registered;
  if (size < 4) return 0;
  static const char* const kNames[] = {"nativeeq", "nativehue", "rotate"};
  const std::string args(reinterpret_cast<const char*>(data + 4), size - 4);

  auto filter = CreateNativeFilter(kNames[data[0] % 3], {});
  FUZZ_CHECK(filter != nullptr);
  if (filter->init(args) < 0) return 0;

  TPictureFormat in{1 + data[1] % 64, 1 + data[2] % 64, data[3] & 1, (data[3] >> 1) & 1};
  TPictureFormat out;
  if (filter->config_props(in, out) < 0) return 0;
  FUZZ_CHECK(out.w >= 0 && out.h >= 0 && out.w <= 4096 && out.h <= 4096);
  (void)filter->sample_aspect_ratio({static_cast<int>(data[1]), static_cast<int>(data[2])});

  TPictureBuffer source(in.w, in.h, in.hsub, in.vsub);
  for (int plane = 0; plane < 3; ++plane) source.Fill(static_cast<uint8_t>(plane), data[plane]);
  if (filter->in_place()) {
    filter->filter_frame(source.Picture(), source.Picture());
  } else {
    TPictureBuffer target(out.w, out.h, out.hsub, out.vsub);
    filter->filter_frame(source.Picture(), target.Picture());
  }
  return 0;
}
