/*
 * Loads a subtitle file into ASS event lines and turns decoded subtitles into timed events.
 * LoadSubtitleFile reads at most kMaxSubtitleFileBytes and converts the text to UTF-8 with
 * SubtitleTextToUTF8. It then feeds that text to the demuxer through a custom AVIOContext backed
 * by TMemoryInput, so the converted text, not the file on disk, is parsed. The demuxer is chosen
 * by extension where known and probed otherwise. The first subtitle stream is decoded, and each
 * decoded subtitle goes through AppendTextEvents, which is shared with subtitle tracks decoded
 * elsewhere.
 */
#include "player/subtitle_source.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mediart/ff_stubs.h"
#include "mediart/myutils.h"
#include "player/subtitle_files.h"

namespace quenlow {

namespace {

// An in-memory file for the demuxer.
struct TMemoryInput {
  std::string Data;
  int64_t Pos = 0;

  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* m = static_cast<TMemoryInput*>(opaque);
    const int64_t left = static_cast<int64_t>(m->Data.size()) - m->Pos;
    // Once Pos reaches the end, reads report AVERROR_EOF instead of 0.
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buf, m->Data.data() + m->Pos, static_cast<size_t>(n));
    m->Pos += n;
    return n;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<TMemoryInput*>(opaque);
    const auto size = static_cast<int64_t>(m->Data.size());
    // The force flag is masked off, and AVSEEK_SIZE only reports the length without moving.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: break;
      case SEEK_CUR: offset += m->Pos; break;
      case SEEK_END: offset += size; break;
      default: return -1;
    }
    // Positions from 0 through the size inclusive are allowed; the end itself is a valid position.
    if (offset < 0 || offset > size) return -1;
    m->Pos = offset;
    return offset;
  }
};

const char* DemuxerForExtension(const std::string& APath) {
  const auto dot = APath.rfind('.');
  std::string ext = dot == std::string::npos ? "" : APath.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "srt") return "srt";
  if (ext == "ass" || ext == "ssa") return "ass";
  if (ext == "vtt") return "webvtt";
  // A null result leaves the format to avformat_open_input's probing.
  return nullptr;
}

}  // namespace

bool IsTextSubtitleCodec(AVCodecID ACodec) {
  const AVCodecDescriptor* d = ff::avcodec_descriptor_get(ACodec);
  return d && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

void AppendTextEvents(const AVSubtitle& ASub, const AVPacket& APkt, AVRational ATimeBase,
                      std::vector<TTextSubtitleEvent>& AOut) {
  int64_t start;
  // Start is in milliseconds. The packet time is preferred, for example pts 90000 at time base
  // 1/90000 gives 1000. The AVSubtitle pts is in AV_TIME_BASE microseconds, hence the division by
  // 1000.
  if (APkt.pts != AV_NOPTS_VALUE)
    start = ff::av_rescale_q(APkt.pts, ATimeBase, AVRational{1, 1000});
  else if (ASub.pts != AV_NOPTS_VALUE)
    start = ASub.pts / 1000;
  else
    return;
  start += ASub.start_display_time;
  int64_t duration = 0;
  if (APkt.duration > 0)
    duration = ff::av_rescale_q(APkt.duration, ATimeBase, AVRational{1, 1000});
  else if (ASub.end_display_time > ASub.start_display_time && ASub.end_display_time != UINT32_MAX)
    duration = ASub.end_display_time - ASub.start_display_time;
  if (duration <= 0) duration = kDefaultSubtitleDurationMs;
  for (unsigned i = 0; i < ASub.num_rects; i++) {
    const AVSubtitleRect* r = ASub.rects[i];
    // Every rect with non-empty ASS text becomes an event sharing the same start and duration.
    if (r && r->ass && *r->ass) AOut.push_back({start, duration, r->ass});
  }
}

bool LoadSubtitleFile(const std::string& APath, TTextSubtitles& AOut, std::string& AError) {
  // Cleared first, so a failure never leaves events from an earlier call.
  AOut = {};
  std::string bytes;
  {
    std::ifstream f(APath, std::ios::binary);
    if (!f) {
      AError = "cannot be read";
      return false;
    }
    // Read up to one byte past the limit: a larger file (or an endless one) is refused
    // without being read whole.
    char chunk[65536];
    while (f && bytes.size() <= kMaxSubtitleFileBytes) {
      // Each read is capped at the bytes left to reach the limit plus one. Example: 10 bytes short
      // of the limit, it asks for 11, so a file just over the limit ends the loop.
      f.read(chunk, std::streamsize(std::min<size_t>(sizeof chunk, kMaxSubtitleFileBytes + 1 - bytes.size())));
      bytes.append(chunk, size_t(f.gcount()));
    }
    if (bytes.size() > kMaxSubtitleFileBytes) {
      AError = Format("larger than %d MiB", int(kMaxSubtitleFileBytes >> 20));
      return false;
    }
  }
  auto text = SubtitleTextToUTF8(bytes);
  if (!text) {
    AError = "not UTF-8, UTF-16 with a byte-order mark or GB18030 text";
    return false;
  }
  // The converted text moves into input, which lives on this stack frame and must outlive ic; ic
  // is closed before return.
  TMemoryInput input{std::move(*text), 0};
  constexpr int kBufSize = 4096;
  // The I/O buffer comes from av_malloc because the AVIOContext owns it; it is later freed through
  // pb->buffer.
  auto* buf = static_cast<uint8_t*>(ff::av_malloc(kBufSize));
  AVIOContext* pb =
      buf ? ff::avio_alloc_context(buf, kBufSize, 0, &input, TMemoryInput::Read, nullptr,
                                   TMemoryInput::Seek)
          : nullptr;
  AVFormatContext* ic = pb ? ff::avformat_alloc_context() : nullptr;
  if (!ic) {
    if (pb) ff::av_freep(&pb->buffer);
    else ff::av_free(buf);
    ff::avio_context_free(&pb);
    AError = "out of memory";
    return false;
  }
  ic->pb = pb;
  // With custom I/O, closing the format context leaves pb alone, so pb is freed separately at the
  // end.
  ic->flags |= AVFMT_FLAG_CUSTOM_IO;
  const char* demuxer = DemuxerForExtension(APath);
  const AVInputFormat* fmt = demuxer ? ff::av_find_input_format(demuxer) : nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = nullptr;
  bool ok = false;
  // APath serves only as the name; the bytes come through pb.
  int err = ff::avformat_open_input(&ic, APath.c_str(), fmt, nullptr);
  if (err < 0) {
    AError = "no subtitle demuxer takes it";
    // avformat_open_input frees the context on failure, so ic is cleared to skip the close.
    ic = nullptr;  // freed by the failed open
  } else {
    int si = -1;
    for (unsigned i = 0; i < ic->nb_streams && si < 0; i++)
      if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) si = static_cast<int>(i);
    const AVCodec* codec =
        si >= 0 ? ff::avcodec_find_decoder(ic->streams[si]->codecpar->codec_id) : nullptr;
    if (codec) dec = ff::avcodec_alloc_context3(codec);
    if (!dec || ff::avcodec_parameters_to_context(dec, ic->streams[si]->codecpar) < 0 ||
        (dec->pkt_timebase = ic->streams[si]->time_base, ff::avcodec_open2(dec, codec, nullptr)) < 0) {
      AError = "no subtitle decoder takes it";
    } else {
      if (dec->subtitle_header && dec->subtitle_header_size > 0)
        AOut.Header.assign(reinterpret_cast<const char*>(dec->subtitle_header),
                           static_cast<size_t>(dec->subtitle_header_size));
      pkt = ff::av_packet_alloc();
      while (pkt && ff::av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == si) {
          AVSubtitle sub{};
          int got = 0;
          if (ff::avcodec_decode_subtitle2(dec, &sub, &got, pkt) >= 0 && got) {
            AppendTextEvents(sub, *pkt, ic->streams[si]->time_base, AOut.Events);
            ff::avsubtitle_free(&sub);
          }
        }
        ff::av_packet_unref(pkt);
      }
      // A file that decodes but yields no event counts as a failure.
      ok = !AOut.Events.empty();
      if (!ok) AError = "holds no subtitle";
    }
  }
  // Cleanup runs on every path that got past allocation; pkt and dec may still be null here.
  ff::av_packet_free(&pkt);
  ff::avcodec_free_context(&dec);
  if (ic) ff::avformat_close_input(&ic);
  ff::av_freep(&pb->buffer);
  ff::avio_context_free(&pb);
  return ok;
}

}  // namespace quenlow
