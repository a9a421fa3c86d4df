// Encoding and muxing of generated media: a muxer for one output file and one track per
// stream (video, sound, bitmap subtitles). Every call goes through the bound entry points.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mediart/ffheaders.h"
#include "pattern.h"

namespace quenlow::mkfixtures {

// Codec and muxer flags that make the output byte-identical from run to run.
inline constexpr bool kBitexact = true;

// One output file. Streams are added before Begin; packets written between Begin and End
// are interleaved by the library. The file is written under a temporary name and renamed on
// End, so an interrupted run never leaves a complete-looking file behind.
class TMuxer {
 public:
  explicit TMuxer(const std::string& AFileName);
  ~TMuxer();
  TMuxer(const TMuxer&) = delete;
  TMuxer& operator=(const TMuxer&) = delete;

  // True when the format wants codec headers out of band (AV_CODEC_FLAG_GLOBAL_HEADER).
  bool GlobalHeader() const;
  // A new stream with the parameters of the opened encoder AEnc.
  AVStream* AddStream(const AVCodecContext* AEnc);
  void Begin();
  // Writes APacket (timestamps in ATimeBase) to stream AIndex; takes the packet's reference.
  void Write(AVPacket* APacket, AVRational ATimeBase, int AIndex);
  void End();

  AVFormatContext* Context() const { return FCtx; }

 private:
  std::string FFileName;
  std::string FTempName;
  AVFormatContext* FCtx = nullptr;
  bool FEnded = false;
};

// One stream's source and encoder. The writer steps the track whose next input is earliest.
class TTrack {
 public:
  virtual ~TTrack() = default;
  // Presentation time (microseconds) of the next input; INT64_MAX when finished.
  virtual int64_t NextUs() const = 0;
  // Encodes the next input (or flushes the encoder after the last one) and writes the packets.
  virtual void Step() = 0;
};

struct TVideoSpec {
  std::string Codec = "libx264";
  int Width = 320;
  int Height = 240;
  AVPixelFormat PixFmt = AV_PIX_FMT_YUV420P;
  int Fps = 25;
  int Frames = 125;
  int GopSize = 25;
  int BFrames = 2;
  int Threads = 1;
  int Noise = 0;  // luma noise amplitude (DrawPicture)
  bool Texture = false;  // DrawTexture instead of DrawPicture
  // Empty: the fixtures' settings (x264 "veryfast", constant quality, fixed key frames, no
  // macroblock tree, BFrames B-frames). A preset name: that preset with the encoder's own
  // defaults for everything else (B-frames, reference pictures, scene cuts, macroblock tree);
  // GopSize still sets the longest distance between key frames.
  std::string Preset;
  int64_t BitRate = 0;  // average bit rate (with Preset); 0: the encoder's constant quality
  // Colour card of tests/common/fixture_catalog.h in place of the moving picture, in this range
  // and matrix (the stream declares them).
  bool ColourCard = false;
  AVColorRange Range = AVCOL_RANGE_MPEG;
  AVColorSpace Space = AVCOL_SPC_BT470BG;
  bool CardBt709 = false;  // the matrix the card's values are made with
  int Rotation = 0;  // clockwise degrees the stream's display matrix turns the picture
  // From this frame on the picture is Width2 x Height2, from a new encoder whose first
  // packet is a key frame carrying its own parameter sets (-1: no change).
  int ChangeFrame = -1;
  int Width2 = 0;
  int Height2 = 0;
};

struct TAudioSpec {
  std::string Codec = "aac";
  int SampleRate = 44100;
  AVChannelLayout Layout = AV_CHANNEL_LAYOUT_STEREO;
  AVSampleFormat SampleFmt = AV_SAMPLE_FMT_NONE;  // NONE: the encoder's first format
  int64_t BitRate = 128000;                       // 0: the encoder's default
  int64_t Samples = 220500;
  std::vector<TTone> Tones;  // one per channel, in the layout's order
  std::vector<std::pair<std::string, std::string>> Options;  // encoder options
};

struct TSubtitleEvent {
  int StartMs;
  int EndMs;
  int X, Y;
  int Width, Height;
  std::vector<uint8_t> Pixels;     // Width x Height palette indices
  std::vector<uint32_t> Palette;   // ARGB
};

struct TSubtitleSpec {
  std::string Codec = "dvdsub";
  int VideoWidth = 320;
  int VideoHeight = 240;
  std::vector<TSubtitleEvent> Events;
};

// Text subtitles written as they are stored (no encoder): for SubRip the text, for ASS a
// dialogue line "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"; Header is
// the codec's private data (the ASS script header).
struct TTextSubtitleEvent {
  int StartMs;
  int EndMs;
  std::string Payload;
};

struct TTextSubtitleSpec {
  AVCodecID Codec = AV_CODEC_ID_SUBRIP;
  std::string Header;
  std::string Language;
  std::string Title;
  std::vector<TTextSubtitleEvent> Events;
};

std::unique_ptr<TTrack> MakeVideoTrack(TMuxer& AMuxer, const TVideoSpec& ASpec);
std::unique_ptr<TTrack> MakeAudioTrack(TMuxer& AMuxer, const TAudioSpec& ASpec);
std::unique_ptr<TTrack> MakeSubtitleTrack(TMuxer& AMuxer, const TSubtitleSpec& ASpec);
std::unique_ptr<TTrack> MakeTextSubtitleTrack(TMuxer& AMuxer, const TTextSubtitleSpec& ASpec);

// Writes the whole file: Begin, steps the tracks in time order until all are finished, End.
void WriteAll(TMuxer& AMuxer, std::vector<std::unique_ptr<TTrack>>& ATracks);

}  // namespace quenlow::mkfixtures
