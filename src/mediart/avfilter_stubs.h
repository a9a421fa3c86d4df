// Entry points of libavfilter (filter graphs, the buffer source and the buffer sink), bound by
// name at load time.
// To add one: append X(name) to the list; the pointer ff::name, its binding and its
// unbinding follow. Only exported functions can be listed (not macros or static inlines).
#pragma once

#include <string>
#include <vector>

#include "mediart/ffheaders.h"
#include "mediart/ffstub.h"

// The first entry is the library's version call: the loader checks its major version before
// binding the rest.
#define QUENLOW_AVFILTER_STUBS(X) \
  X(avfilter_version) X(avfilter_configuration) X(avfilter_license) X(avfilter_get_class) \
  X(avfilter_get_by_name) X(av_filter_iterate) X(avfilter_pad_get_name) \
  X(avfilter_pad_get_type) X(avfilter_filter_pad_count) X(avfilter_graph_alloc) \
  X(avfilter_graph_free) X(avfilter_graph_alloc_filter) X(avfilter_graph_create_filter) \
  X(avfilter_graph_get_filter) X(avfilter_graph_parse) X(avfilter_graph_parse2) \
  X(avfilter_graph_parse_ptr) X(avfilter_graph_config) X(avfilter_graph_dump) \
  X(avfilter_graph_send_command) X(avfilter_graph_queue_command) \
  X(avfilter_graph_request_oldest) X(avfilter_init_str) X(avfilter_init_dict) X(avfilter_free) \
  X(avfilter_link) X(avfilter_insert_filter) X(avfilter_process_command) \
  X(avfilter_inout_alloc) X(avfilter_inout_free) X(av_buffersrc_add_frame) \
  X(av_buffersrc_add_frame_flags) X(av_buffersrc_write_frame) X(av_buffersrc_close) \
  X(av_buffersrc_get_nb_failed_requests) X(av_buffersrc_parameters_alloc) \
  X(av_buffersrc_parameters_set) X(av_buffersink_get_frame) X(av_buffersink_get_frame_flags) \
  X(av_buffersink_get_samples) X(av_buffersink_set_frame_size) X(av_buffersink_get_type) \
  X(av_buffersink_get_time_base) X(av_buffersink_get_format) X(av_buffersink_get_frame_rate) \
  X(av_buffersink_get_w) X(av_buffersink_get_h) X(av_buffersink_get_sample_aspect_ratio) \
  X(av_buffersink_get_channels) X(av_buffersink_get_ch_layout) \
  X(av_buffersink_get_sample_rate) X(av_buffersink_get_hw_frames_ctx)

namespace ff {
QUENLOW_AVFILTER_STUBS(QUENLOW_FF_DECLARE_STUB)
}  // namespace ff

namespace quenlow {
QUENLOW_FF_DECLARE_STUB_PROCS(AVFilter)
}  // namespace quenlow
