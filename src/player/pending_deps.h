// Temporary stand-ins for the option utilities and the file-name conversion that are being
// written on other branches; removed when they land. Only what the engine calls is here.
#pragma once

#include <string>

#include "mediart/ff_stubs.h"

namespace quenlow {

// Owns three option dictionaries: the demuxer's, the decoders' and the scaler's. Each is null
// until something is set in it, and FreeOptions releases all three.
struct TFFOptions {
  AVDictionary* format_opts = nullptr;
  AVDictionary* codec_opts = nullptr;
  AVDictionary* sws_opts = nullptr;
};

inline void FreeOptions(TFFOptions& o) {
  ff::av_dict_free(&o.format_opts);
  ff::av_dict_free(&o.codec_opts);
  ff::av_dict_free(&o.sws_opts);
}

// Frees first, so calling it again starts afresh without leaking. Afterwards only sws_opts holds
// an entry (sws_flags); the format and codec dictionaries are empty.
inline void InitOptions(TFFOptions& o, int sws_flags) {
  FreeOptions(o);
  ff::av_dict_set_int(&o.sws_opts, "sws_flags", sws_flags, 0);
}

// av_opt_find takes a pointer to an object, so the class pointer is copied into c.
// AV_OPT_SEARCH_FAKE_OBJ lets the class stand for an instance, and children's options are searched
// too. A null class finds nothing.
inline bool OptionOfClass(const AVClass* cls, const char* opt) {
  const AVClass* c = cls;
  return c && ff::av_opt_find(&c, opt, nullptr, 0, AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
}

// 0 when the option belongs to the codec, format or scaler options.
inline int DefaultOption(TFFOptions& o, const char* opt, const char* arg) {
  // A name known to both the codec and the format classes is stored in both dictionaries. The
  // scaler is asked only when neither matched, and video_size or pixel_format fall back to the
  // format options last.
  int found = 0;
  if (OptionOfClass(ff::avcodec_get_class(), opt)) {
    ff::av_dict_set(&o.codec_opts, opt, arg, 0);
    found = 1;
  }
  if (OptionOfClass(ff::avformat_get_class(), opt)) {
    ff::av_dict_set(&o.format_opts, opt, arg, 0);
    found = 1;
  }
  if (!found && OptionOfClass(ff::sws_get_class(), opt)) {
    ff::av_dict_set(&o.sws_opts, opt, arg, 0);
    found = 1;
  }
  if (!found && (std::string(opt) == "video_size" || std::string(opt) == "pixel_format")) {
    ff::av_dict_set(&o.format_opts, opt, arg, 0);
    found = 1;
  }
  return found ? 0 : AVERROR_OPTION_NOT_FOUND;
}

// The codec options that apply to one stream's decoder.
inline AVDictionary* filter_codec_opts(AVDictionary* opts, AVCodecID, AVFormatContext*, AVStream*,
                                       const AVCodec* codec) {
  AVDictionary* ret = nullptr;
  const AVDictionaryEntry* t = nullptr;
  // The empty key with AV_DICT_IGNORE_SUFFIX walks every entry. An entry is kept when the generic
  // codec class or the codec's private class knows it. ret stays null when none is kept; otherwise
  // the caller owns it.
  while ((t = ff::av_dict_get(opts, "", t, AV_DICT_IGNORE_SUFFIX))) {
    if (OptionOfClass(ff::avcodec_get_class(), t->key) ||
        (codec && codec->priv_class && OptionOfClass(codec->priv_class, t->key)))
      ff::av_dict_set(&ret, t->key, t->value, 0);
  }
  return ret;
}

inline AVDictionary** setup_find_stream_info_opts(AVFormatContext* s, AVDictionary* codec_opts) {
  // With zero streams, nullptr is returned rather than an empty array. Each entry is filtered with
  // no codec, so only generic codec options reach a stream.
  if (!s->nb_streams) return nullptr;
  auto** opts =
      static_cast<AVDictionary**>(ff::av_calloc(s->nb_streams, sizeof(AVDictionary*)));
  if (!opts) return nullptr;
  for (unsigned i = 0; i < s->nb_streams; i++)
    opts[i] = filter_codec_opts(codec_opts, s->streams[i]->codecpar->codec_id, s, s->streams[i],
                                nullptr);
  return opts;
}

inline std::string print_error(const std::string& filename, int err) {
  char buf[128];
  // When av_strerror has no text for err, the bare number is reported instead.
  if (ff::av_strerror(err, buf, sizeof buf) < 0) snprintf(buf, sizeof buf, "Error number %d", err);
  return filename + ": " + buf;
}

}  // namespace quenlow
