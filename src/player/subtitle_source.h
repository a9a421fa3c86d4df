// Text subtitles as events for the renderer: read from a subtitle file with the media
// libraries' own subtitle demuxers and decoders, or decoded from a file's subtitle track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mediart/ffheaders.h"

namespace quenlow {

struct TTextSubtitleEvent {
  int64_t StartMs = 0;
  int64_t DurationMs = 0;
  std::string Line;  // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
};

struct TTextSubtitles {
  std::string Header;  // the ASS script header the decoder gives
  std::vector<TTextSubtitleEvent> Events;
};

// Shown this long when an event's end is not known.
inline constexpr int64_t kDefaultSubtitleDurationMs = 5000;

// True for a codec whose subtitles are text (rendered with the text renderer), false for
// bitmap subtitles.
bool IsTextSubtitleCodec(AVCodecID ACodec);

// The events of one decoded subtitle (ASub from the packet APkt of a stream with time base
// ATimeBase) appended to AOut; events without a time are left out.
void AppendTextEvents(const AVSubtitle& ASub, const AVPacket& APkt, AVRational ATimeBase,
                      std::vector<TTextSubtitleEvent>& AOut);

// Reads the subtitle file APath: its text encoding is detected and converted to UTF-8
// (subtitle_files.h), then it is demuxed and decoded. False with AError when the encoding is
// not recognised, no demuxer or decoder takes it, or it holds no event.
// The largest subtitle file read; a larger one is skipped.
constexpr size_t kMaxSubtitleFileBytes = size_t(32) << 20;
bool LoadSubtitleFile(const std::string& APath, TTextSubtitles& AOut, std::string& AError);

}  // namespace quenlow
