/*
 * Writes test media files. Each track type wraps an encoder, or for text subtitles only a stream,
 * over a shared TMuxer. WriteAll interleaves the tracks by always stepping the one whose next item
 * is due earliest. NextUs gives that time in microseconds, or INT64_MAX once the track is done;
 * Step encodes or emits one unit and hands its packets to TMuxer::Write, which rescales their
 * times into the stream's time base. Tracks must be built before Begin, since they add the
 * streams. Output goes to a ".part" file that End renames; a muxer destroyed without End removes
 * it.
 */
#include "encoder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "mediart/ff_stubs.h"
#include "mediart/ffcompat.h"

namespace quenlow::mkfixtures {

namespace {

// Every library error becomes an exception carrying the action and the library's message for the
// code.
[[noreturn]] void Fail(const std::string& AWhat, int AErr) {
  throw std::runtime_error(AWhat + ": " + AvErr2Str(AErr));
}

void Check(int AErr, const std::string& AWhat) {
  if (AErr < 0) Fail(AWhat, AErr);
}

const AVCodec* FindEncoder(const std::string& AName) {
  const AVCodec* codec = ff::avcodec_find_encoder_by_name(AName.c_str());
  if (!codec) throw std::runtime_error("encoder " + AName + " is not available");
  return codec;
}

// Owns the option dictionary given to avcodec_open2 and rejects options nobody used.
struct TOptions {
  // Owned here; avcodec_open2 swaps in a new dictionary holding only the entries the encoder did
  // not take.
  AVDictionary* Dict = nullptr;
  ~TOptions() { ff::av_dict_free(&Dict); }
  void Set(const char* AKey, const std::string& AValue) {
    Check(ff::av_dict_set(&Dict, AKey, AValue.c_str(), 0), std::string("option ") + AKey);
  }
  void CheckAllUsed(const std::string& AWhat) const {
    // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry. Since only unconsumed options are
    // left after opening, any entry at all is one the encoder did not recognise.
    if (const AVDictionaryEntry* e = ff::av_dict_get(Dict, "", nullptr, AV_DICT_IGNORE_SUFFIX))
      throw std::runtime_error(AWhat + ": option " + e->key + " not recognised");
  }
};

void Open(AVCodecContext* AEnc, const AVCodec* ACodec, TOptions& AOptions) {
  const std::string what = std::string("opening encoder ") + ACodec->name;
  Check(ff::avcodec_open2(AEnc, ACodec, &AOptions.Dict), what);
  AOptions.CheckAllUsed(what);
}

struct TCodecCtx {
  AVCodecContext* Ctx = nullptr;
  TCodecCtx() = default;
  // Throws instead of leaving a null context, so every TCodecCtx built this way holds one.
  explicit TCodecCtx(const AVCodec* ACodec) : Ctx(ff::avcodec_alloc_context3(ACodec)) {
    if (!Ctx) throw std::bad_alloc();
  }
  ~TCodecCtx() { ff::avcodec_free_context(&Ctx); }
  TCodecCtx(const TCodecCtx&) = delete;
  TCodecCtx& operator=(const TCodecCtx&) = delete;
  // Swapping hands the previous context to AOther, whose destructor frees it. This is how FEnc is
  // replaced when an encoder is opened again.
  TCodecCtx& operator=(TCodecCtx&& AOther) noexcept {
    std::swap(Ctx, AOther.Ctx);
    return *this;
  }
};

struct TFramePtr {
  AVFrame* F = ff::av_frame_alloc();
  TFramePtr() {
    if (!F) throw std::bad_alloc();
  }
  ~TFramePtr() { ff::av_frame_free(&F); }
  TFramePtr(const TFramePtr&) = delete;
  TFramePtr& operator=(const TFramePtr&) = delete;
};

struct TPacketPtr {
  AVPacket* P = ff::av_packet_alloc();
  TPacketPtr() {
    if (!P) throw std::bad_alloc();
  }
  ~TPacketPtr() { ff::av_packet_free(&P); }
  TPacketPtr(const TPacketPtr&) = delete;
  TPacketPtr& operator=(const TPacketPtr&) = delete;
};

// Receives every packet the encoder has ready and writes it; ADefaultDuration fills a
// missing packet duration (in the encoder's time base).
void Drain(TMuxer& AMuxer, AVCodecContext* AEnc, AVPacket* APkt, int AIndex,
           int64_t ADefaultDuration) {
  for (;;) {
    const int ret = ff::avcodec_receive_packet(AEnc, APkt);
    // EAGAIN means the encoder wants more input, EOF that a flush is complete; either ends this
    // drain without an error.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
    Check(ret, std::string("encoding with ") + AEnc->codec->name);
    // A missing or zero duration gets ADefaultDuration. For example, video passes 1 (one frame in
    // a 1/Fps time base).
    if (APkt->duration <= 0) APkt->duration = ADefaultDuration;
    AMuxer.Write(APkt, AEnc->time_base, AIndex);
  }
}

// ---- video ---------------------------------------------------------------------------------

class TVideoTrack final : public TTrack {
 public:
  TVideoTrack(TMuxer& AMuxer, const TVideoSpec& ASpec) : FMuxer(AMuxer), FSpec(ASpec) {
    // The encoder is opened before AddStream, so the stream takes the opened context's parameters,
    // including the extradata that a global header puts there.
    OpenEncoder(FSpec.Width, FSpec.Height, FMuxer.GlobalHeader());
    AVStream* st = FMuxer.AddStream(FEnc.Ctx);
    st->avg_frame_rate = AVRational{FSpec.Fps, 1};
    if (FSpec.Rotation) {
      auto* m = reinterpret_cast<int32_t*>(
          ffcompat::NewStreamSideData(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
      if (!m) throw std::bad_alloc();
      // Read back from an MP4 track header the matrix comes out with its angle negated (as
      // the MP4 files of phones do: a portrait clip reads as -90, a clockwise quarter turn):
      // written as +90, it reads as -90.
      ff::av_display_rotation_set(m, FSpec.Rotation);
    }
    FIndex = st->index;
  }

  int64_t NextUs() const override {
    if (FFlushed) return INT64_MAX;
    // Frame n at f frames per second is due at n*1000000/f µs, worked in 64 bits; frame 30 at 25
    // fps, for example, is due at 1200000.
    return static_cast<int64_t>(FNext) * 1000000 / FSpec.Fps;
  }

  void Step() override {
    // Tested before the frame at ChangeFrame is drawn, so that frame is the first picture of the
    // second encoder.
    if (FNext == FSpec.ChangeFrame) {
      // The first encoder ends here; the second one starts with a key frame carrying its own
      // parameter sets in band (no global header), so decoders see the new size there.
      Flush();
      OpenEncoder(FSpec.Width2, FSpec.Height2, false);
    }
    if (FNext < FSpec.Frames) {
      // The encoder may still hold a reference to the previous picture; making the frame writable
      // then gives it a buffer of its own, so drawing cannot alter a picture already sent.
      Check(ff::av_frame_make_writable(FFrame.F), "frame");
      if (FSpec.ColourCard)
        DrawColourCard(FFrame.F, FSpec.Range == AVCOL_RANGE_JPEG, FSpec.CardBt709);
      else if (FSpec.Texture)
        DrawTexture(FFrame.F, FNext, FSpec.Noise);
      else
        DrawPicture(FFrame.F, FNext, FSpec.Noise);
      // Frame numbers serve as timestamps because the encoder's time base is 1/Fps.
      FFrame.F->pts = FNext;
      Check(ff::avcodec_send_frame(FEnc.Ctx, FFrame.F), "sending a picture");
      Drain(FMuxer, FEnc.Ctx, FPkt.P, FIndex, 1);
      ++FNext;
    } else {
      // After this, NextUs returns INT64_MAX, so WriteAll never steps the track again.
      Flush();
      FFlushed = true;
    }
  }

 private:
  void Flush() {
    Check(ff::avcodec_send_frame(FEnc.Ctx, nullptr), "flushing the video encoder");
    Drain(FMuxer, FEnc.Ctx, FPkt.P, FIndex, 1);
  }

  void OpenEncoder(int AWidth, int AHeight, bool AGlobalHeader) {
    const AVCodec* codec = FindEncoder(FSpec.Codec);
    TCodecCtx enc(codec);
    AVCodecContext* c = enc.Ctx;
    c->width = AWidth;
    c->height = AHeight;
    c->pix_fmt = FSpec.PixFmt;
    c->time_base = AVRational{1, FSpec.Fps};
    c->framerate = AVRational{FSpec.Fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    // With libx264 and a preset given, the encoder keeps its own keyint_min and B-frame choices
    // and its bit rate comes from the spec; otherwise the spec fixes them.
    const bool encoderDefaults = FSpec.Codec == "libx264" && !FSpec.Preset.empty();
    c->gop_size = FSpec.GopSize;
    if (!encoderDefaults) {
      c->keyint_min = FSpec.GopSize;
      c->max_b_frames = FSpec.BFrames;
    }
    c->thread_count = FSpec.Threads;
    c->color_range = FSpec.Range;
    c->colorspace = FSpec.Space;
    c->color_primaries = FSpec.Space == AVCOL_SPC_BT470BG ? AVCOL_PRI_BT470BG
                         : FSpec.Space == AVCOL_SPC_BT709 ? AVCOL_PRI_BT709
                                                          : AVCOL_PRI_UNSPECIFIED;
    c->color_trc = FSpec.Space == AVCOL_SPC_BT470BG ? AVCOL_TRC_SMPTE170M
                   : FSpec.Space == AVCOL_SPC_BT709 ? AVCOL_TRC_BT709
                                                    : AVCOL_TRC_UNSPECIFIED;
    // Keeps the encoder's output free of version strings and other run-dependent bytes, so
    // fixtures compare byte for byte.
    if (kBitexact) c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (AGlobalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    TOptions opts;
    if (encoderDefaults) {
      opts.Set("preset", FSpec.Preset);
      if (FSpec.BitRate > 0) c->bit_rate = FSpec.BitRate;
    } else if (FSpec.Codec == "libx264") {
      opts.Set("preset", "veryfast");
      opts.Set("crf", "20");
      // mbtree off and fixed key frames: the same input gives the same bytes on every run.
      opts.Set("x264-params", "mbtree=0:scenecut=0:open-gop=0");
    } else {
      // Other encoders get a fixed quantiser: QSCALE with global_quality of 3 × FF_QP2LAMBDA is
      // qscale 3.
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = FF_QP2LAMBDA * 3;
    }
    Open(c, codec, opts);
    // Assigned only after opening succeeded; the previous context ends up in enc and is freed when
    // it goes out of scope.
    FEnc = std::move(enc);

    // The picture buffer is made again at the encoder's size, so a size change also resizes the
    // frame drawn into.
    ff::av_frame_unref(FFrame.F);
    FFrame.F->format = FSpec.PixFmt;
    FFrame.F->width = AWidth;
    FFrame.F->height = AHeight;
    Check(ff::av_frame_get_buffer(FFrame.F, 0), "picture buffer");
  }

  TMuxer& FMuxer;
  TVideoSpec FSpec;
  TCodecCtx FEnc;
  TFramePtr FFrame;
  TPacketPtr FPkt;
  int FIndex = 0;
  int FNext = 0;
  bool FFlushed = false;
};

// ---- sound ---------------------------------------------------------------------------------

class TAudioTrack final : public TTrack {
 public:
  TAudioTrack(TMuxer& AMuxer, const TAudioSpec& ASpec) : FMuxer(AMuxer), FSpec(ASpec) {
    const AVCodec* codec = FindEncoder(FSpec.Codec);
    // FillSound is given one tone per channel, so the counts must match.
    if (static_cast<int>(FSpec.Tones.size()) != FSpec.Layout.nb_channels)
      throw std::runtime_error("audio: one tone per channel expected");
    if (const AVChannelLayout* layouts = ffcompat::EncoderChannelLayouts(codec)) {
      bool supported = false;
      // The list ends with an entry of zero channels. The loop keeps scanning after a match, but
      // the result does not change.
      for (const AVChannelLayout* l = layouts; l->nb_channels; ++l)
        supported = supported || ff::av_channel_layout_compare(l, &FSpec.Layout) == 0;
      if (!supported) {
        char name[64] = {};
        ff::av_channel_layout_describe(&FSpec.Layout, name, sizeof name);
        throw std::runtime_error(std::string("encoder ") + codec->name +
                                 " does not take the channel layout " + name);
      }
    }
    FEnc = TCodecCtx(codec);
    AVCodecContext* c = FEnc.Ctx;
    c->sample_rate = FSpec.SampleRate;
    Check(ff::av_channel_layout_copy(&c->ch_layout, &FSpec.Layout), "channel layout");
    const AVSampleFormat* formats = ffcompat::EncoderSampleFormats(codec);
    // A sample format from the spec wins; otherwise the encoder's first listed format, or S16 when
    // it lists none.
    c->sample_fmt = FSpec.SampleFmt != AV_SAMPLE_FMT_NONE ? FSpec.SampleFmt
                    : formats                             ? formats[0]
                                                          : AV_SAMPLE_FMT_S16;
    if (FSpec.BitRate > 0) c->bit_rate = FSpec.BitRate;
    c->time_base = AVRational{1, FSpec.SampleRate};
    c->thread_count = 1;
    if (kBitexact) c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (FMuxer.GlobalHeader()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    TOptions opts;
    for (const auto& [key, value] : FSpec.Options) opts.Set(key.c_str(), value);
    Open(c, codec, opts);

    const bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    // A fixed-size encoder gets exactly frame_size samples per frame. A variable-size one, or one
    // that reports no size, gets 1024.
    FFrameSize = c->frame_size > 0 && !variable ? c->frame_size : 1024;
    FIndex = FMuxer.AddStream(c)->index;
  }

  int64_t NextUs() const override {
    if (FFlushed) return INT64_MAX;
    // FNext is a sample count in 64 bits; sample 48000 at 48000 Hz is due at 1000000 µs.
    return FNext * 1000000 / FSpec.SampleRate;
  }

  void Step() override {
    AVCodecContext* c = FEnc.Ctx;
    if (FNext < FSpec.Samples) {
      // The last frame holds only what remains; for example, 2500 samples in frames of 1024 end
      // with one of 452.
      const int n = static_cast<int>(std::min<int64_t>(FFrameSize, FSpec.Samples - FNext));
      AVFrame* f = FFrame.F;
      // Unreferenced each time so the new buffer is the frame's own and not one the encoder still
      // holds.
      ff::av_frame_unref(f);
      f->format = c->sample_fmt;
      f->sample_rate = c->sample_rate;
      Check(ff::av_channel_layout_copy(&f->ch_layout, &c->ch_layout), "channel layout");
      f->nb_samples = n;
      Check(ff::av_frame_get_buffer(f, 0), "sound buffer");
      FillSound(f, FSpec.Tones, FSpec.SampleRate, FNext);
      f->pts = FNext;
      Check(ff::avcodec_send_frame(c, f), "sending sound");
      FNext += n;
    } else {
      Check(ff::avcodec_send_frame(c, nullptr), "flushing the sound encoder");
      FFlushed = true;
    }
    // Runs after a flush as well, so the final packets are written in the same step that marks the
    // track done.
    Drain(FMuxer, c, FPkt.P, FIndex, FFrameSize);
  }

 private:
  TMuxer& FMuxer;
  TAudioSpec FSpec;
  TCodecCtx FEnc;
  TFramePtr FFrame;
  TPacketPtr FPkt;
  int FIndex = 0;
  int FFrameSize = 1024;
  int64_t FNext = 0;
  bool FFlushed = false;
};

// ---- bitmap subtitles ------------------------------------------------------------------------

class TSubtitleTrack final : public TTrack {
 public:
  TSubtitleTrack(TMuxer& AMuxer, const TSubtitleSpec& ASpec) : FMuxer(AMuxer), FSpec(ASpec) {
    const AVCodec* codec = FindEncoder(FSpec.Codec);
    FEnc = TCodecCtx(codec);
    AVCodecContext* c = FEnc.Ctx;
    c->width = FSpec.VideoWidth;  // the picture the events are placed on
    c->height = FSpec.VideoHeight;
    // Millisecond time base, matching the event times and the packets written below.
    c->time_base = AVRational{1, 1000};
    if (kBitexact) c->flags |= AV_CODEC_FLAG_BITEXACT;
    TOptions opts;
    Open(c, codec, opts);
    FIndex = FMuxer.AddStream(c)->index;
  }

  int64_t NextUs() const override {
    // Events are taken in list order, so NextUs is only correct for WriteAll if they are sorted by
    // StartMs.
    if (FNext >= FSpec.Events.size()) return INT64_MAX;
    return static_cast<int64_t>(FSpec.Events[FNext].StartMs) * 1000;
  }

  void Step() override {
    const TSubtitleEvent& ev = FSpec.Events[FNext++];
    AVSubtitle sub{};
    sub.format = 0;  // bitmap
    sub.start_display_time = 0;
    sub.end_display_time = static_cast<uint32_t>(ev.EndMs - ev.StartMs);
    sub.pts = static_cast<int64_t>(ev.StartMs) * 1000;  // AV_TIME_BASE
    // Zeroed allocations mean avsubtitle_free can release a partly filled subtitle on any of the
    // failure paths below.
    sub.rects = static_cast<AVSubtitleRect**>(ff::av_mallocz(sizeof(AVSubtitleRect*)));
    if (!sub.rects) throw std::bad_alloc();
    sub.num_rects = 1;
    AVSubtitleRect* r = sub.rects[0] =
        static_cast<AVSubtitleRect*>(ff::av_mallocz(sizeof(AVSubtitleRect)));
    if (!r) {
      ff::avsubtitle_free(&sub);
      throw std::bad_alloc();
    }
    r->type = SUBTITLE_BITMAP;
    r->x = ev.X;
    r->y = ev.Y;
    r->w = ev.Width;
    r->h = ev.Height;
    r->nb_colors = static_cast<int>(ev.Palette.size());
    r->data[0] = static_cast<uint8_t*>(ff::av_malloc(ev.Pixels.size()));
    // One byte per pixel with rows packed, so Height rows of Width bytes are read from Pixels.
    r->linesize[0] = ev.Width;
    // A full palette buffer, zeroed, so entries past Palette's size are zero; Palette may hold at
    // most AVPALETTE_SIZE / 4 entries.
    r->data[1] = static_cast<uint8_t*>(ff::av_mallocz(AVPALETTE_SIZE));
    r->linesize[1] = 4;
    if (!r->data[0] || !r->data[1]) {
      ff::avsubtitle_free(&sub);
      throw std::bad_alloc();
    }
    std::memcpy(r->data[0], ev.Pixels.data(), ev.Pixels.size());
    std::memcpy(r->data[1], ev.Palette.data(), ev.Palette.size() * sizeof(uint32_t));

    // The encoder writes into this fixed buffer of 1 MiB, and size is the number of bytes it used.
    std::vector<uint8_t> buf(1 << 20);
    const int size =
        ff::avcodec_encode_subtitle(FEnc.Ctx, buf.data(), static_cast<int>(buf.size()), &sub);
    // Freed before the result is checked, so a failed encode leaks nothing.
    ff::avsubtitle_free(&sub);
    Check(size, "encoding a subtitle");
    Check(ff::av_new_packet(FPkt.P, size), "subtitle packet");
    std::memcpy(FPkt.P->data, buf.data(), static_cast<size_t>(size));
    // Milliseconds, as the 1/1000 time base passed to Write says.
    FPkt.P->pts = FPkt.P->dts = ev.StartMs;
    FPkt.P->duration = ev.EndMs - ev.StartMs;
    FPkt.P->flags |= AV_PKT_FLAG_KEY;
    FMuxer.Write(FPkt.P, AVRational{1, 1000}, FIndex);
  }

 private:
  TMuxer& FMuxer;
  TSubtitleSpec FSpec;
  TCodecCtx FEnc;
  TPacketPtr FPkt;
  int FIndex = 0;
  size_t FNext = 0;
};

// ---- text subtitles --------------------------------------------------------------------------

class TTextSubtitleTrack final : public TTrack {
 public:
  // No encoder: the stream is declared directly and each event's payload is written as its packet.
  TTextSubtitleTrack(TMuxer& AMuxer, const TTextSubtitleSpec& ASpec) : FMuxer(AMuxer), FSpec(ASpec) {
    AVStream* st = ff::avformat_new_stream(FMuxer.Context(), nullptr);
    if (!st) throw std::bad_alloc();
    st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    st->codecpar->codec_id = FSpec.Codec;
    st->time_base = AVRational{1, 1000};
    if (!FSpec.Header.empty()) {
      const size_t n = FSpec.Header.size();
      // libavformat expects extradata followed by zeroed padding, hence the extra
      // AV_INPUT_BUFFER_PADDING_SIZE bytes.
      st->codecpar->extradata =
          static_cast<uint8_t*>(ff::av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!st->codecpar->extradata) throw std::bad_alloc();
      std::memcpy(st->codecpar->extradata, FSpec.Header.data(), n);
      st->codecpar->extradata_size = static_cast<int>(n);
    }
    if (!FSpec.Language.empty()) ff::av_dict_set(&st->metadata, "language", FSpec.Language.c_str(), 0);
    if (!FSpec.Title.empty()) ff::av_dict_set(&st->metadata, "title", FSpec.Title.c_str(), 0);
    FIndex = st->index;
  }

  int64_t NextUs() const override {
    if (FNext >= FSpec.Events.size()) return INT64_MAX;
    return static_cast<int64_t>(FSpec.Events[FNext].StartMs) * 1000;
  }

  void Step() override {
    const TTextSubtitleEvent& ev = FSpec.Events[FNext++];
    Check(ff::av_new_packet(FPkt.P, static_cast<int>(ev.Payload.size())), "subtitle packet");
    std::memcpy(FPkt.P->data, ev.Payload.data(), ev.Payload.size());
    FPkt.P->pts = FPkt.P->dts = ev.StartMs;
    FPkt.P->duration = ev.EndMs - ev.StartMs;
    FPkt.P->flags |= AV_PKT_FLAG_KEY;
    FMuxer.Write(FPkt.P, AVRational{1, 1000}, FIndex);
  }

 private:
  TMuxer& FMuxer;
  TTextSubtitleSpec FSpec;
  TPacketPtr FPkt;
  int FIndex = 0;
  size_t FNext = 0;
};

}  // namespace

// ---- muxer -----------------------------------------------------------------------------------

TMuxer::TMuxer(const std::string& AFileName) : FFileName(AFileName), FTempName(AFileName + ".part") {
  // The format is guessed from AFileName; the ".part" name is only the file actually written.
  Check(ff::avformat_alloc_output_context2(&FCtx, nullptr, nullptr, AFileName.c_str()),
        "no muxer for " + AFileName);
  if (kBitexact) FCtx->flags |= AVFMT_FLAG_BITEXACT;
}

TMuxer::~TMuxer() {
  if (FCtx) {
    // pb exists only once Begin has opened it, and formats with AVFMT_NOFILE never have one.
    if (FCtx->pb && !(FCtx->oformat->flags & AVFMT_NOFILE)) ff::avio_closep(&FCtx->pb);
    ff::avformat_free_context(FCtx);
  }
  // Any failure before End leaves FEnded false, so the partial file is removed.
  if (!FEnded) {
    std::error_code ec;
    std::filesystem::remove(FTempName, ec);
  }
}

bool TMuxer::GlobalHeader() const { return (FCtx->oformat->flags & AVFMT_GLOBALHEADER) != 0; }

AVStream* TMuxer::AddStream(const AVCodecContext* AEnc) {
  AVStream* st = ff::avformat_new_stream(FCtx, nullptr);
  if (!st) throw std::bad_alloc();
  Check(ff::avcodec_parameters_from_context(st->codecpar, AEnc), "stream parameters");
  // A suggestion only: writing the header may change the stream's time base, which is why Write
  // rescales to the stream's own time base.
  st->time_base = AEnc->time_base;
  return st;
}

void TMuxer::Begin() {
  if (!(FCtx->oformat->flags & AVFMT_NOFILE))
    Check(ff::avio_open(&FCtx->pb, FTempName.c_str(), AVIO_FLAG_WRITE), "creating " + FTempName);
  Check(ff::avformat_write_header(FCtx, nullptr), "writing the header of " + FFileName);
}

void TMuxer::Write(AVPacket* APacket, AVRational ATimeBase, int AIndex) {
  APacket->stream_index = AIndex;
  ff::av_packet_rescale_ts(APacket, ATimeBase, FCtx->streams[AIndex]->time_base);
  Check(ff::av_interleaved_write_frame(FCtx, APacket), "writing a packet to " + FFileName);
}

void TMuxer::End() {
  Check(ff::av_write_trailer(FCtx), "finishing " + FFileName);
  if (!(FCtx->oformat->flags & AVFMT_NOFILE)) Check(ff::avio_closep(&FCtx->pb), "closing " + FTempName);
  // Runs after the trailer is written and the file closed. A failed rename throws, leaving FEnded
  // false, so the destructor removes the ".part" file.
  std::filesystem::rename(FTempName, FFileName);
  FEnded = true;
}

std::unique_ptr<TTrack> MakeVideoTrack(TMuxer& AMuxer, const TVideoSpec& ASpec) {
  return std::make_unique<TVideoTrack>(AMuxer, ASpec);
}

std::unique_ptr<TTrack> MakeAudioTrack(TMuxer& AMuxer, const TAudioSpec& ASpec) {
  return std::make_unique<TAudioTrack>(AMuxer, ASpec);
}

std::unique_ptr<TTrack> MakeSubtitleTrack(TMuxer& AMuxer, const TSubtitleSpec& ASpec) {
  return std::make_unique<TSubtitleTrack>(AMuxer, ASpec);
}

std::unique_ptr<TTrack> MakeTextSubtitleTrack(TMuxer& AMuxer, const TTextSubtitleSpec& ASpec) {
  return std::make_unique<TTextSubtitleTrack>(AMuxer, ASpec);
}

void WriteAll(TMuxer& AMuxer, std::vector<std::unique_ptr<TTrack>>& ATracks) {
  AMuxer.Begin();
  for (;;) {
    TTrack* next = nullptr;
    int64_t at = INT64_MAX;
    for (auto& t : ATracks)
      if (const int64_t us = t->NextUs(); us < at) {
        at = us;
        next = t.get();
      }
    // Every track reports INT64_MAX once it is done, so no track is picked and writing ends.
    if (!next) break;
    next->Step();
  }
  AMuxer.End();
}

}  // namespace quenlow::mkfixtures
