/*
 * Connects in-process filters to the program's filter table. Registration copies a definition into
 * its class's static record, and lookups accept only records listed here, so their user data can
 * be read as a definition. The C entry points wrap one filter in an instance that reconfigures on
 * format changes and runs it on each AVFrame, in place or into a new frame.
 */
#include "player/filters_native.h"

#include <algorithm>
#include <mutex>

#include "mediart/ff_stubs.h"

namespace quenlow {

namespace {

// The records this file put into the table, so that their definitions can be read back and the
// records taken out again.
struct TNativeRecords {
  std::mutex Lock;
  // Each entry points at the static Record of one TNativeFilterRecord class.
  std::vector<TVideoFilter*> Items;
};

TNativeRecords& Records() {
  static TNativeRecords records;
  return records;
}

bool IsNativeRecord(const TVideoFilter* AFilter) {
  TNativeRecords& r = Records();
  std::lock_guard<std::mutex> guard(r.Lock);
  return std::find(r.Items.begin(), r.Items.end(), AFilter) != r.Items.end();
}

// One filter instance behind the C entry points.
struct TNativeInstance {
  std::unique_ptr<TNativeVideoFilter> Filter;
  bool Configured = false;
  TPictureFormat In, Out;
};

}  // namespace

bool RegisterNativeFilter(TNativeFilterDef& ADef, std::vector<AVPixelFormat>& AFormats,
                          TVideoFilter& ARecord, int (*AInit)(const char*, void**),
                          const TNativeFilterDef& AFilter) {
  TNativeRecords& r = Records();
  std::lock_guard<std::mutex> guard(r.Lock);
  // The record of a class is filled once; a taken name changes nothing.
  if (ARecord.name || AFilter.name.empty() || FindVideoFilter(AFilter.name)) return false;
  // The record's name, description and format pointers point into the class's static copies, which
  // live as long as the record. The format list ends with AV_PIX_FMT_NONE.
  ADef = AFilter;
  AFormats = ADef.pix_fmts;
  AFormats.push_back(AV_PIX_FMT_NONE);
  ARecord = TVideoFilter{ADef.name.c_str(),
                         ADef.description.empty() ? nullptr : ADef.description.c_str(),
                         AFormats.data(),
                         AInit,
                         NativeFilterProcess,
                         NativeFilterUninit,
                         &ADef};
  if (!RegisterVideoFilter(&ARecord)) {
    // A cleared record has a null name, so a later registration may try again.
    ARecord = TVideoFilter{};
    return false;
  }
  r.Items.push_back(&ARecord);
  return true;
}

std::optional<TNativeFilterDef> FindNativeFilter(const std::string& AName) {
  const TVideoFilter* f = FindVideoFilter(AName);
  if (!f || !IsNativeRecord(f)) return std::nullopt;
  // The cast holds because IsNativeRecord accepts only records this file filled, whose user data
  // is their class's Def.
  return *static_cast<const TNativeFilterDef*>(f->user_data);
}

bool IsNativeFilter(const std::string& AName) { return FindNativeFilter(AName).has_value(); }

void UnregisterNativeFilters() {
  TNativeRecords& r = Records();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (TVideoFilter* f : r.Items) {
    UnregisterVideoFilter(f);
    *f = TVideoFilter{};
  }
  r.Items.clear();
}

std::unique_ptr<TNativeVideoFilter> CreateNativeFilter(const std::string& AName,
                                                       const TFilterLog& ALog,
                                                       TFilterVariables& AVariables) {
  const auto def = FindNativeFilter(AName);
  if (!def || !def->create) return nullptr;
  return def->create(ALog, AVariables);
}

int NativeFilterInit(const TNativeFilterDef& ADef, const char* AArgs, void** APriv) {
  *APriv = nullptr;
  if (!ADef.create) return AVERROR(EINVAL);
  auto inst = std::make_unique<TNativeInstance>();
  inst->Filter = ADef.create(FilterLogToAVLog(), FilterVariables());
  if (!inst->Filter || inst->Filter->init(AArgs ? AArgs : "") < 0) return AVERROR(EINVAL);
  *APriv = inst.release();
  return 0;
}

int NativeFilterProcess(void* APriv, AVFrame** AFrame) {
  auto* inst = static_cast<TNativeInstance*>(APriv);
  if (!inst || !AFrame || !*AFrame) return AVERROR(EINVAL);
  AVFrame* frame = *AFrame;
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  const TPictureFormat in{frame->width, frame->height, desc ? desc->log2_chroma_w : 1,
                          desc ? desc->log2_chroma_h : 1};
  // The first frame, or any frame whose size or chroma shifts differ, configures again, with Out
  // starting as In. A failed configuration stays unconfigured, so the next frame retries.
  if (!inst->Configured || in.w != inst->In.w || in.h != inst->In.h ||
      in.hsub != inst->In.hsub || in.vsub != inst->In.vsub) {
    inst->In = in;
    inst->Out = in;
    inst->Configured = inst->Filter->config_props(inst->In, inst->Out) >= 0;
    if (!inst->Configured) return AVERROR(EINVAL);
  }
  AVFrame* result = nullptr;
  const int ret = FilterFrameNative(*inst->Filter, inst->Out, frame, &result);
  // In place, ret is 0 and result is null, so *AFrame stays the same frame, now filtered.
  // Otherwise the input is freed and replaced by the new frame.
  if (ret < 0 || !result) return ret;
  ff::av_frame_free(AFrame);
  *AFrame = result;
  return 0;
}

void NativeFilterUninit(void* APriv) { delete static_cast<TNativeInstance*>(APriv); }

int FilterFrameNative(TNativeVideoFilter& AFilter, const TPictureFormat& AOut, AVFrame* AFrame,
                      AVFrame** AResult) {
  *AResult = nullptr;
  // The ratio is read from the input before filtering and written last, after av_frame_copy_props
  // has copied the input's own ratio.
  const TFilterRatio sar = AFilter.sample_aspect_ratio(
      TFilterRatio{AFrame->sample_aspect_ratio.num, AFrame->sample_aspect_ratio.den});
  if (AFilter.in_place()) {
    // Making the frame writable may give it new buffers, so the picture is taken only afterwards.
    const int ret = ff::av_frame_make_writable(AFrame);
    if (ret < 0) return ret;
    const TPlanarPicture pic = PictureFromAVFrame(AFrame);
    AFilter.filter_frame(pic, pic);
    AFrame->sample_aspect_ratio = AVRational{sar.num, sar.den};
    return 0;
  }
  AVFrame* out = ff::av_frame_alloc();
  if (!out) return AVERROR(ENOMEM);
  out->format = AFrame->format;
  out->width = AOut.w;
  out->height = AOut.h;
  int ret = ff::av_frame_get_buffer(out, 0);
  if (ret >= 0) ret = ff::av_frame_copy_props(out, AFrame);
  if (ret < 0) {
    ff::av_frame_free(&out);
    return ret;
  }
  AFilter.filter_frame(PictureFromAVFrame(AFrame), PictureFromAVFrame(out));
  out->sample_aspect_ratio = AVRational{sar.num, sar.den};
  *AResult = out;
  return 0;
}

}  // namespace quenlow
