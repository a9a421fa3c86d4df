// Entry points of libavformat (demuxing, seeking, muxing (fixture generation) and byte IO
// including custom IO contexts), bound by name at load time.
// To add one: append X(name) to the list; the pointer ff::name, its binding and its
// unbinding follow. Only exported functions can be listed (not macros or static inlines).
#pragma once

#include <string>
#include <vector>

#include "mediart/ffheaders.h"
#include "mediart/ffstub.h"

// The first entry is the library's version call: the loader checks its major version before
// binding the rest.
#define QUENLOW_AVFORMAT_STUBS(X) \
  X(avformat_version) X(avformat_configuration) X(avformat_license) X(avformat_get_class) \
  X(avformat_network_init) X(avformat_network_deinit) X(av_demuxer_iterate) \
  X(av_muxer_iterate) X(av_find_input_format) X(av_guess_format) X(av_probe_input_format) \
  X(av_probe_input_buffer2) X(avformat_alloc_context) X(avformat_free_context) \
  X(avformat_open_input) X(avformat_close_input) X(avformat_find_stream_info) \
  X(av_find_best_stream) X(av_find_program_from_stream) X(av_read_frame) X(av_read_play) \
  X(av_read_pause) X(avformat_seek_file) X(av_seek_frame) X(avformat_flush) X(av_dump_format) \
  X(av_guess_frame_rate) X(av_guess_sample_aspect_ratio) \
  X(avformat_match_stream_specifier) X(av_url_split) \
  X(av_filename_number_test) X(avformat_alloc_output_context2) X(avformat_new_stream) \
  X(avformat_query_codec) X(avformat_init_output) X(avformat_write_header) X(av_write_frame) \
  X(av_interleaved_write_frame) X(av_write_trailer) X(avio_alloc_context) X(avio_context_free) \
  X(avio_open) X(avio_open2) X(avio_close) X(avio_closep) X(avio_check) \
  X(avio_find_protocol_name) X(avio_enum_protocols) X(avio_protocol_get_class) X(avio_read) \
  X(avio_read_partial) X(avio_r8) X(avio_rl16) X(avio_rl32) X(avio_rl64) X(avio_rb16) \
  X(avio_rb32) X(avio_rb64) X(avio_get_str) X(avio_write) X(avio_w8) X(avio_wl16) X(avio_wl32) \
  X(avio_wl64) X(avio_wb16) X(avio_wb32) X(avio_wb64) X(avio_put_str) X(avio_printf) \
  X(avio_flush) X(avio_seek) X(avio_skip) X(avio_size) X(avio_feof) X(avio_open_dyn_buf) \
  X(avio_get_dyn_buf) X(avio_close_dyn_buf) X(av_new_program) \
  X(av_program_add_stream_index) QUENLOW_AVFORMAT_VARYING_STUBS(X)

namespace ff {
QUENLOW_AVFORMAT_STUBS(QUENLOW_FF_DECLARE_STUB)
}  // namespace ff

namespace quenlow {
QUENLOW_FF_DECLARE_STUB_PROCS(AVFormat)
}  // namespace quenlow
