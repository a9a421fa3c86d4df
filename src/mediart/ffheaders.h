// The FFmpeg declarations, for types, constants and decltype only: nothing here is linked.
// Every entry point is called through a pointer of namespace ff (see ff_stubs.h).
#pragma once

#include <cstdint>  // before the C headers: gives them INT64_C and friends in C++

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/bprint.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/fifo.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// What differs between the FFmpeg releases this program builds against (5.1 to 9.0) is decided
// here, from the headers, and used by ffcompat.h and the entry-point lists; the libraries loaded
// at run time have the majors of these headers (ffload.cpp), so they offer the same.
//   coded side data   AVCodecParameters.coded_side_data and av_packet_side_data_*, in place of
//                     the stream's side data (gone from libavformat 62)
//   supported config  avcodec_get_supported_config, in place of AVCodec.sample_fmts and
//                     AVCodec.ch_layouts (gone from libavcodec 62)
//   copy opaque       AV_CODEC_FLAG_COPY_OPAQUE, which carries a packet's byte position to its
//                     frames now that AVFrame.pkt_pos is gone (libavutil 60)
#define QUENLOW_FF_CODED_SIDE_DATA (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100))
#define QUENLOW_FF_SUPPORTED_CONFIG (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100))
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
#define QUENLOW_FF_COPY_OPAQUE 1
#else
#define QUENLOW_FF_COPY_OPAQUE 0
#endif

// The entry points only some of those releases export (appended to the lists of the
// *_stubs.h headers).
#if QUENLOW_FF_CODED_SIDE_DATA
#define QUENLOW_AVCODEC_VARYING_STUBS_1(X) X(av_packet_side_data_new)
#define QUENLOW_AVFORMAT_VARYING_STUBS(X)
#else
#define QUENLOW_AVCODEC_VARYING_STUBS_1(X)
#define QUENLOW_AVFORMAT_VARYING_STUBS(X) X(av_stream_get_side_data) X(av_stream_new_side_data)
#endif
#if QUENLOW_FF_SUPPORTED_CONFIG
#define QUENLOW_AVCODEC_VARYING_STUBS_2(X) X(avcodec_get_supported_config)
#else
#define QUENLOW_AVCODEC_VARYING_STUBS_2(X)
#endif
#define QUENLOW_AVCODEC_VARYING_STUBS(X) \
  QUENLOW_AVCODEC_VARYING_STUBS_1(X) QUENLOW_AVCODEC_VARYING_STUBS_2(X)
