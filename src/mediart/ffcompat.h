// The few things the engine, the tools and the tests do differently with the FFmpeg releases
// this program builds against (5.1 to 9.0), each behind one call. Which release offers what is
// decided in ffheaders.h; nothing else in the tree tests a library version.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "mediart/ff_stubs.h"
#include "mediart/ffhelpers.h"

namespace quenlow::ffcompat {

inline bool IsKeyFrame(const AVFrame* AFrame) {
#ifdef AV_FRAME_FLAG_KEY
  return (AFrame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return AFrame->key_frame != 0;
#endif
}

// Time base units per frame of a video decoder's time base: 2 for codecs that code fields
// (H.264, MPEG-2), else 1; the field that told it is gone from libavcodec 62.
inline int TicksPerFrame(const AVCodecContext* ACtx) {
#ifdef AV_CODEC_PROP_FIELDS
  const AVCodecDescriptor* d = ff::avcodec_descriptor_get(ACtx->codec_id);
  return d && (d->props & AV_CODEC_PROP_FIELDS) ? 2 : 1;
#else
  return std::max(ACtx->ticks_per_frame, 1);
#endif
}

// The data of the stream's side data of type AType (as the demuxer or the muxer keeps it);
// nullptr when there is none.
inline const uint8_t* StreamSideData(const AVStream* AStream, AVPacketSideDataType AType) {
#if QUENLOW_FF_CODED_SIDE_DATA
  const AVCodecParameters* par = AStream->codecpar;
  for (int i = 0; i < par->nb_coded_side_data; ++i)
    if (par->coded_side_data[i].type == AType) return par->coded_side_data[i].data;
  return nullptr;
#else
  return ff::av_stream_get_side_data(AStream, AType, nullptr);
#endif
}

// Adds side data of ASize bytes to the stream (for a muxer to write); nullptr when out of memory.
inline uint8_t* NewStreamSideData(AVStream* AStream, AVPacketSideDataType AType, size_t ASize) {
#if QUENLOW_FF_CODED_SIDE_DATA
  AVCodecParameters* par = AStream->codecpar;
  AVPacketSideData* sd =
      ff::av_packet_side_data_new(&par->coded_side_data, &par->nb_coded_side_data, AType, ASize, 0);
  return sd ? sd->data : nullptr;
#else
  return ff::av_stream_new_side_data(AStream, AType, ASize);
#endif
}

// Whether the demuxer seeks to a range of its own (avformat_seek_file) rather than through
// av_seek_frame. The demuxers' callbacks left the public structure in libavformat 61: there
// avformat_seek_file is always taken, which falls back to av_seek_frame by itself.
inline bool SeeksToRange(const AVInputFormat* AFormat) {
#if LIBAVFORMAT_VERSION_MAJOR < 61
  return AFormat->read_seek2 != nullptr;
#else
  (void)AFormat;
  return true;
#endif
}

// The byte position of the packet a decoded (or filtered) frame came from, -1 when unknown.
// Newer libraries carry it only as the packet's opaque value: a decoder opened after
// KeepPacketPositions copies it from each packet marked with MarkPacketPosition to its frames.
inline void KeepPacketPositions(AVCodecContext* ACtx) {
#if QUENLOW_FF_COPY_OPAQUE
  ACtx->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#else
  (void)ACtx;
#endif
}

inline void MarkPacketPosition(AVPacket* APkt) {
#if QUENLOW_FF_COPY_OPAQUE
  // Stored one up, so that a frame without a value (nullptr) reads as -1.
  APkt->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(APkt->pos + 1));
#else
  (void)APkt;
#endif
}

inline int64_t FramePacketPosition(const AVFrame* AFrame) {
#if QUENLOW_FF_COPY_OPAQUE
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(AFrame->opaque)) - 1;
#else
  return AFrame->pkt_pos;
#endif
}

// The sample formats and channel layouts an encoder takes (ended by AV_SAMPLE_FMT_NONE and by a
// layout of no channels); nullptr when it takes any.
inline const AVSampleFormat* EncoderSampleFormats(const AVCodec* ACodec) {
#if QUENLOW_FF_SUPPORTED_CONFIG
  const void* out = nullptr;
  int n = 0;
  if (ff::avcodec_get_supported_config(nullptr, ACodec, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &out,
                                       &n) < 0)
    return nullptr;
  return static_cast<const AVSampleFormat*>(out);
#else
  return ACodec->sample_fmts;
#endif
}

inline const AVChannelLayout* EncoderChannelLayouts(const AVCodec* ACodec) {
#if QUENLOW_FF_SUPPORTED_CONFIG
  const void* out = nullptr;
  int n = 0;
  if (ff::avcodec_get_supported_config(nullptr, ACodec, AV_CODEC_CONFIG_CHANNEL_LAYOUT, 0, &out,
                                       &n) < 0)
    return nullptr;
  return static_cast<const AVChannelLayout*>(out);
#else
  return ACodec->ch_layouts;
#endif
}

// The options of a buffer source that tell its pictures' colour space and range (":colorspace=
// N:range=N"), for libraries whose filter graphs negotiate them (FFmpeg 7.1 and later: without
// them each picture that says its own is reported as a change of the stream); "" for older ones,
// which take the range from the pixel format alone and know no such options.
inline std::string PictureSourceColourArgs(int AColorSpace, int AColorRange) {
  const AVFilter* buffer = ff::avfilter_get_by_name("buffer");
  if (!buffer || !buffer->priv_class) return {};
  // The options of a class are looked up through a pointer to it (as an object's are).
  void* cls = const_cast<const AVClass**>(&buffer->priv_class);
  if (!ff::av_opt_find(cls, "range", nullptr, 0, 0) ||
      !ff::av_opt_find(cls, "colorspace", nullptr, 0, 0))
    return {};
  return ":colorspace=" + std::to_string(AColorSpace) + ":range=" + std::to_string(AColorRange);
}

// A buffer sink named AName in AGraph that takes only the pixel formats of AFormats (ended by
// AV_PIX_FMT_NONE), in limited range. The options are set before the sink is initialised:
// newer libraries refuse them afterwards. The formats go through the sink's binary "pix_fmts"
// list where it still has one, else through its "pixel_formats" array (the list is gone from
// FFmpeg 8); the range likewise through "color_ranges" or "colorranges". Libraries before 7.1
// negotiate no range: they bring full range pictures of the yuvj formats to limited range on
// the way to another format by themselves.
inline int CreatePictureSink(AVFilterGraph* AGraph, const char* AName,
                             const AVPixelFormat* AFormats, AVFilterContext** ASink) {
  *ASink = ff::avfilter_graph_alloc_filter(AGraph, ff::avfilter_get_by_name("buffersink"), AName);
  if (!*ASink) return AVERROR(ENOMEM);
  int r = AvOptSetIntList(*ASink, "pix_fmts", AFormats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (r == AVERROR_OPTION_NOT_FOUND) {
    std::string list;
    for (const AVPixelFormat* f = AFormats; *f != AV_PIX_FMT_NONE; ++f) {
      const char* name = ff::av_get_pix_fmt_name(*f);
      if (!name) return AVERROR(EINVAL);
      if (!list.empty()) list += ',';
      list += name;
    }
    r = ff::av_opt_set(*ASink, "pixel_formats", list.c_str(), AV_OPT_SEARCH_CHILDREN);
  }
  if (r < 0) return r;
  const int ranges[] = {AVCOL_RANGE_MPEG, -1};
  r = AvOptSetIntList(*ASink, "color_ranges", ranges, -1, AV_OPT_SEARCH_CHILDREN);
  if (r == AVERROR_OPTION_NOT_FOUND)
    r = ff::av_opt_set(*ASink, "colorranges", std::to_string(AVCOL_RANGE_MPEG).c_str(),
                       AV_OPT_SEARCH_CHILDREN);
  if (r < 0 && r != AVERROR_OPTION_NOT_FOUND) return r;
  return ff::avfilter_init_str(*ASink, nullptr);
}

}  // namespace quenlow::ffcompat
