// Entry points of libavcodec (codec lookup, decoder and encoder contexts, send/receive
// decoding and encoding, subtitles, packets, parsers, bitstream filters), bound by name
// at load time.
// To add one: append X(name) to the list; the pointer ff::name, its binding and its
// unbinding follow. Only exported functions can be listed (not macros or static inlines).
#pragma once

#include <string>
#include <vector>

#include "mediart/ffheaders.h"
#include "mediart/ffstub.h"

// The first entry is the library's version call: the loader checks its major version before
// binding the rest.
#define QUENLOW_AVCODEC_STUBS(X) \
  X(avcodec_version) X(avcodec_configuration) X(avcodec_license) X(avcodec_get_class) \
  X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) X(avcodec_find_encoder) \
  X(avcodec_find_encoder_by_name) X(av_codec_iterate) X(av_codec_is_decoder) \
  X(av_codec_is_encoder) X(avcodec_get_name) X(avcodec_descriptor_get) \
  X(avcodec_descriptor_get_by_name) X(av_get_profile_name) X(avcodec_get_hw_config) \
  X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2) \
  X(avcodec_flush_buffers) X(avcodec_default_get_buffer2) X(avcodec_align_dimensions2) \
  X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_parameters_copy) \
  X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) X(avcodec_send_packet) \
  X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet) \
  X(avcodec_decode_subtitle2) X(avsubtitle_free) X(avcodec_encode_subtitle) X(av_packet_alloc) \
  X(av_packet_free) X(av_packet_ref) X(av_packet_unref) X(av_packet_move_ref) \
  X(av_packet_clone) X(av_packet_make_refcounted) X(av_packet_make_writable) \
  X(av_packet_copy_props) X(av_packet_rescale_ts) X(av_new_packet) X(av_grow_packet) \
  X(av_shrink_packet) X(av_packet_get_side_data) X(av_packet_new_side_data) \
  X(av_packet_from_data) X(av_get_audio_frame_duration) X(av_get_audio_frame_duration2) \
  X(av_get_bits_per_sample) X(av_get_exact_bits_per_sample) X(av_get_pcm_codec) \
  X(av_parser_init) X(av_parser_parse2) X(av_parser_close) \
  X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet) \
  X(av_bsf_receive_packet) X(av_bsf_free) QUENLOW_AVCODEC_VARYING_STUBS(X)

namespace ff {
QUENLOW_AVCODEC_STUBS(QUENLOW_FF_DECLARE_STUB)
}  // namespace ff

namespace ff {
// The codec library's lock-manager hook. Gone from this library generation, so it is bound
// silently and stays null; the loader registers ff_lockmgr_cb only when it is there.
using TLockMgrCallback = int (*)(void** mutex, int op);
inline int (*av_lockmgr_register)(TLockMgrCallback cb) = nullptr;
}  // namespace ff

namespace quenlow {
QUENLOW_FF_DECLARE_STUB_PROCS(AVCodec)
}  // namespace quenlow
