// The player's option stores (scaler, demuxer, decoders), routing of a named option to the
// stores whose library knows it, and selection of the decoder options that apply to one stream
// by stream specifiers ("b:v", "a:1", "p:5", "2", "").
#pragma once

#include <string>

#include "mediart/ffheaders.h"

namespace quenlow {

struct TFFOptions {
  SwsContext* sws_opts = nullptr;        // a 16x16 scaler context holding the scaler options
  AVDictionary* format_opts = nullptr;   // for the demuxer (avformat_open_input)
  AVDictionary* codec_opts = nullptr;    // for the decoders (filter_codec_opts per stream)
};

// FreeOptions, then a fresh scaler context with sws_flags. Requires the scaler library bound.
void InitOptions(TFFOptions& P, int sws_flags);
// Frees the scaler context and both dictionaries; leaves all three null.
void FreeOptions(TFFOptions& P);

// Routes one option "name[:specifier]" = arg to every store that knows it: the codec store
// (name without specifier, also "v"/"a"/"s" + name), the format store, and the scaler context
// (applied at once). 0 when one accepted it; otherwise a negative library code with the reason
// in GOptionError ("Unrecognized option \"%s\"" / "Error setting option \"%s\""), also logged.
int DefaultOption(TFFOptions& P, const std::string& opt, const std::string& arg);

// The message of the last failed DefaultOption.
std::string GOptionError();
void ClearOptionError();

// 1 when stream st of s matches spec, 0 when not, AVERROR(EINVAL) (-22, logged as
// "Invalid stream specifier: \"%s\"") when spec is malformed.
int check_stream_specifier(AVFormatContext* s, AVStream* st, const char* spec);

// The entries of opts that apply to stream st decoded (or encoded, when s has an output format)
// by codec, keys without their specifier; nullptr when codec is null or a specifier is
// malformed. The caller frees the result with av_dict_free.
AVDictionary* filter_codec_opts(AVDictionary* opts, const AVCodec* codec, AVFormatContext* s,
                                AVStream* st);

// One filter_codec_opts dictionary per stream of s (for avformat_find_stream_info), from the
// stream's decoder; nullptr when s has no streams or the array cannot be allocated. The caller
// frees each dictionary and then the array (av_freep).
AVDictionary** setup_find_stream_info_opts(AVFormatContext* s, AVDictionary* codec_opts);

}  // namespace quenlow
