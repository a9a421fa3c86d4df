// Text subtitles drawn with libass: one track of ASS events at a time, rendered at the size of
// the picture it is blended into. Safe across threads: a decoder thread adds events while the
// display thread renders.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "player/filter_picture.h"

struct ass_library;
struct ass_renderer;
struct ass_track;

namespace quenlow {

class TTextSubtitleRenderer {
 public:
  // ALevel: libass's level (0 fatal ... 7 debug); only levels up to 2 (warnings) are passed.
  using TLogSink = std::function<void(int ALevel, const std::string& AMsg)>;

  TTextSubtitleRenderer() = default;
  ~TTextSubtitleRenderer();
  TTextSubtitleRenderer(const TTextSubtitleRenderer&) = delete;
  TTextSubtitleRenderer& operator=(const TTextSubtitleRenderer&) = delete;

  void SetLogSink(TLogSink ASink);

  // Starts a new track from an ASS script header ([Script Info], [V4+ Styles]); an empty header
  // gives a default one (white sans-serif text with a black outline at the bottom). Loads the
  // fonts on first use. False when libass could not be set up (nothing is drawn then).
  bool Begin(const std::string& AHeader);
  // Drops the track: nothing is drawn until the next Begin.
  void Clear();
  bool Active() const;

  // Adds one event shown from AStartMs for ADurationMs. ALine is a dialogue line as the media
  // libraries' text decoders give it: "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,
  // Effect,Text" (its read order is replaced by the renderer's own). An event already in the
  // track (same times and line after the read order) is kept once, so events read again after
  // a seek back are not drawn twice.
  void AddEvent(int64_t AStartMs, int64_t ADurationMs, std::string_view ALine);
  int EventCount() const;

  // Renders the events shown at ANowMs at the picture's size (APicture.w x APicture.h, 4:2:0)
  // and blends them in; true when anything was drawn.
  bool Blend(const TPlanarPicture& APicture, int64_t ANowMs);
  // True when some event is shown at ANowMs (nothing is drawn).
  bool Shows(int64_t ANowMs);

  // Characters since Begin for which no installed font had a glyph.
  int MissingGlyphs() const;

 private:
  bool EnsureRenderer();
  void Message(int ALevel, const std::string& AMsg);
  static void MessageCallback(int ALevel, const char* AFmt, va_list AArgs, void* AData);

  mutable std::mutex FLock;
  ass_library* FLibrary = nullptr;
  ass_renderer* FRenderer = nullptr;
  ass_track* FTrack = nullptr;
  bool FFailed = false;
  int FFrameW = 0, FFrameH = 0;
  int64_t FNextReadOrder = 0;
  std::set<std::string> FKeys;
  int FMissingGlyphs = 0;
  std::mutex FSinkLock;
  TLogSink FSink;
};

}  // namespace quenlow
