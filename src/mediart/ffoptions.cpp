/*
 * Routes named player options into three stores and picks, per stream, the decoder options that
 * apply to it. DefaultOption looks a name up in the codec, format and scaler classes and writes it
 * to each store whose class knows it, keeping any specifier in the stored key. filter_codec_opts
 * later reads the codec store, resolves each key's specifier against one stream through
 * check_stream_specifier, and strips it; setup_find_stream_info_opts does this for every stream.
 * The text of the last failed DefaultOption sits in one mutex-guarded string shared by all
 * threads.
 */
#include "mediart/ffoptions.h"

#include <cstdlib>
#include <mutex>

#include "mediart/ff_stubs.h"

namespace quenlow {

namespace {

// Guards gOptionError, which SetOptionError writes and GOptionError copies out, from any thread.
std::mutex gOptionErrorLock;
std::string gOptionError;

void SetOptionError(const std::string& AText) {
  std::lock_guard<std::mutex> lock(gOptionErrorLock);
  gOptionError = AText;
}

// Stores opt = arg in a dictionary; "flags" options accumulate.
void StoreOption(AVDictionary** dict, const std::string& opt, const std::string& arg,
                 const AVOption* found) {
  // With AV_DICT_APPEND a second value of a flags option is appended to the stored one, so "+a"
  // then "+b" keeps both; any other option type replaces the earlier value.
  ff::av_dict_set(dict, opt.c_str(), arg.c_str(),
                  found->type == AV_OPT_TYPE_FLAGS ? AV_DICT_APPEND : 0);
}

// Searches child classes too, and searches a class without a live object, since every lookup here
// passes only a class pointer.
constexpr int kSearchBoth = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;

// The n-th stream (from 0) of media type type among all streams of s is st.
int MatchTypeIndex(AVFormatContext* s, AVStream* st, AVMediaType type, long n) {
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    // n counts down only on streams of the wanted type, so for n = 1 and streams video, audio,
    // video only the third stream matches; the first stream of the type reached at n = 0 decides,
    // and running out of streams gives 0.
    if (s->streams[i]->codecpar->codec_type == type && n-- == 0) return s->streams[i] == st;
  }
  return 0;
}

int MatchProgram(AVFormatContext* s, AVStream* st, const char* spec) {
  char* endptr = nullptr;
  // The program id comes first and endptr then points at what follows it, so "5:1" means stream
  // slot 1 of program 5 and "5" means any stream of program 5.
  const long prog_id = std::strtol(spec, &endptr, 0);
  for (unsigned i = 0; i < s->nb_programs; ++i) {
    const AVProgram* p = s->programs[i];
    if (p->id != prog_id) continue;
    if (*endptr == ':') {
      const long m = std::strtol(endptr + 1, nullptr, 0);
      // An index outside the program's stream list gives 0 instead of being used.
      return m >= 0 && m < static_cast<long>(p->nb_stream_indexes) &&
             static_cast<unsigned>(st->index) == p->stream_index[m];
    }
    // Without an index, membership anywhere in the program's list matches; programs with other ids
    // are skipped, and no matching program gives 0.
    for (unsigned j = 0; j < p->nb_stream_indexes; ++j)
      if (static_cast<unsigned>(st->index) == p->stream_index[j]) return 1;
  }
  return 0;
}

}  // namespace

void InitOptions(TFFOptions& P, int sws_flags) {
  // Freeing first lets InitOptions run again on the same stores without leaking the old context or
  // dictionaries; the new context only holds scaler option values set by DefaultOption.
  FreeOptions(P);
  P.sws_opts = ff::sws_getContext(16, 16, static_cast<AVPixelFormat>(0), 16, 16,
                                  static_cast<AVPixelFormat>(0), sws_flags, nullptr, nullptr,
                                  nullptr);
}

void FreeOptions(TFFOptions& P) {
  // Each free checks that its function is still bound, so this can run after the libraries were
  // unbound; av_dict_free also nulls the dictionary pointers it frees.
  if (P.sws_opts && ff::sws_freeContext) ff::sws_freeContext(P.sws_opts);
  P.sws_opts = nullptr;
  if (ff::av_dict_free) {
    ff::av_dict_free(&P.format_opts);
    ff::av_dict_free(&P.codec_opts);
  }
}

int DefaultOption(TFFOptions& P, const std::string& opt, const std::string& arg) {
  const AVClass* cc = ff::avcodec_get_class();
  const AVClass* fc = ff::avformat_get_class();
  const AVClass* sc = ff::sws_get_class();
  // The codec lookup uses the name before any ':' (at most 127 characters), so "b:v" is looked up
  // as "b"; the stored key keeps the whole text for filter_codec_opts.
  const std::string stripped = opt.substr(0, std::min<size_t>(opt.find(':'), 127));
  bool consumed = false;

  const AVOption* o = ff::av_opt_find(&cc, stripped.c_str(), nullptr, 0, kSearchBoth);
  // A name unknown as such may carry a media letter: "vb" is tried as "b" in the codec class, but
  // still stored as "vb".
  if (!o && !opt.empty() && (opt[0] == 'v' || opt[0] == 'a' || opt[0] == 's'))
    o = ff::av_opt_find(&cc, opt.c_str() + 1, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
  if (o) {
    StoreOption(&P.codec_opts, opt, arg, o);
    consumed = true;
  }

  // Format and scaler lookups use the full name, specifier included, and run even when the codec
  // store took the option, so one option can land in several stores.
  o = ff::av_opt_find(&fc, opt.c_str(), nullptr, 0, kSearchBoth);
  if (o) {
    StoreOption(&P.format_opts, opt, arg, o);
    consumed = true;
  }

  // Scaler options are applied to the context at once; a rejection returns the error even though
  // the codec or format store may already hold the value.
  if (ff::av_opt_find(&sc, opt.c_str(), nullptr, 0, kSearchBoth)) {
    const int ret = P.sws_opts ? ff::av_opt_set(P.sws_opts, opt.c_str(), arg.c_str(), 0)
                               : AVERROR(EINVAL);
    if (ret < 0) {
      SetOptionError(Format("Error setting option \"%s\"", opt.c_str()));
      ff::av_log(nullptr, AV_LOG_ERROR, "Error setting option \"%s\"\n", opt.c_str());
      return ret;
    }
    consumed = true;
  }

  if (consumed) return 0;
  SetOptionError(Format("Unrecognized option \"%s\"", opt.c_str()));
  ff::av_log(nullptr, AV_LOG_ERROR, "Unrecognized option \"%s\"\n", opt.c_str());
  return AVERROR_OPTION_NOT_FOUND;
}

std::string GOptionError() {
  std::lock_guard<std::mutex> lock(gOptionErrorLock);
  return gOptionError;
}

void ClearOptionError() { SetOptionError(std::string()); }

int check_stream_specifier(AVFormatContext* s, AVStream* st, const char* spec) {
  // A leading digit is a stream index: "2" matches only the stream whose index is 2.
  if (*spec >= '0' && *spec <= '9') return std::strtol(spec, nullptr, 0) == st->index;

  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  switch (*spec) {
    case 'v': type = AVMEDIA_TYPE_VIDEO; break;
    case 'a': type = AVMEDIA_TYPE_AUDIO; break;
    case 's': type = AVMEDIA_TYPE_SUBTITLE; break;
    case 'd': type = AVMEDIA_TYPE_DATA; break;
    case 't': type = AVMEDIA_TYPE_ATTACHMENT; break;
    default: break;
  }
  // A type letter alone matches every stream of that type; "a:1" further requires st to be the
  // second audio stream.
  if (type != AVMEDIA_TYPE_UNKNOWN) {
    if (st->codecpar->codec_type != type) return 0;
    if (spec[1] == ':') return MatchTypeIndex(s, st, type, std::strtol(spec + 2, nullptr, 0));
    return 1;
  }
  if (spec[0] == 'p' && spec[1] == ':') return MatchProgram(s, st, spec + 2);
  // An empty specifier, as left by a key ending in ':', matches every stream; "p" without ':' and
  // any other letter reach the error below.
  if (!*spec) return 1;

  ff::av_log(s, AV_LOG_ERROR, "Invalid stream specifier: \"%s\"\n", spec);
  return AVERROR(EINVAL);
}

AVDictionary* filter_codec_opts(AVDictionary* opts, const AVCodec* codec, AVFormatContext* s,
                                AVStream* st) {
  if (!codec) return nullptr;
  const AVClass* cc = ff::avcodec_get_class();
  // An output format means encoder options; the media-type flag added below narrows the search to
  // options for the codec's kind.
  int flags = s->oformat ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  char prefix = 0;
  switch (codec->type) {
    case AVMEDIA_TYPE_VIDEO:
      prefix = 'v';
      flags |= AV_OPT_FLAG_VIDEO_PARAM;
      break;
    case AVMEDIA_TYPE_AUDIO:
      prefix = 'a';
      flags |= AV_OPT_FLAG_AUDIO_PARAM;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      prefix = 's';
      flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
      break;
    default:
      break;
  }

  AVDictionary* ret = nullptr;
  const AVDictionaryEntry* t = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this walks the whole
  // dictionary, t being the previous entry.
  while ((t = ff::av_dict_get(opts, "", t, AV_DICT_IGNORE_SUFFIX))) {
    std::string key = t->key;
    const auto colon = key.find(':');
    if (colon != std::string::npos) {
      // A malformed specifier discards everything gathered and yields nullptr, a non-matching one
      // skips this entry, a matching one is cut off the key.
      const int match = check_stream_specifier(s, st, t->key + colon + 1);
      if (match < 0) {
        ff::av_dict_free(&ret);
        return nullptr;
      }
      if (match == 0) continue;
      key.resize(colon);
    }
    // Keys known to the generic codec class or to the codec's private class are kept unchanged.
    if (ff::av_opt_find(&cc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) ||
        (codec->priv_class &&
         ff::av_opt_find(const_cast<const AVClass**>(&codec->priv_class), key.c_str(), nullptr, flags,
                         AV_OPT_SEARCH_FAKE_OBJ))) {
      ff::av_dict_set(&ret, key.c_str(), t->value, 0);
    } else if (prefix && key[0] == prefix &&
               ff::av_opt_find(&cc, key.c_str() + 1, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ)) {
      // A key starting with the codec's media letter is kept without it when the rest is known:
      // for a video codec "vb" becomes "b".
      ff::av_dict_set(&ret, key.c_str() + 1, t->value, 0);
    }
  }
  return ret;
}

AVDictionary** setup_find_stream_info_opts(AVFormatContext* s, AVDictionary* codec_opts) {
  // No streams means no array, the same nullptr result as an allocation failure.
  if (!s->nb_streams) return nullptr;
  auto** opts =
      static_cast<AVDictionary**>(ff::av_mallocz(s->nb_streams * sizeof(AVDictionary*)));
  if (!opts) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Could not alloc memory for stream options.\n");
    return nullptr;
  }
  // A stream whose decoder is not found gets nullptr, as filter_codec_opts returns for a null
  // codec.
  for (unsigned i = 0; i < s->nb_streams; ++i)
    opts[i] = filter_codec_opts(codec_opts, ff::avcodec_find_decoder(s->streams[i]->codecpar->codec_id),
                                s, s->streams[i]);
  return opts;
}

}  // namespace quenlow
