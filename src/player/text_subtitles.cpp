/*
 * Wraps libass for a single subtitle track. Begin sets up the library and renderer once, through
 * EnsureRenderer, and starts a fresh track from a header. AddEvent feeds dialogue lines into that
 * track, renumbered and kept once each, and Blend draws the events due at a given time into a
 * planar picture. FLock guards the track, renderer, keys and counters in every public method. The
 * log sink has its own FSinkLock, so the libass message callback, which runs with FLock held, can
 * still reach it.
 */
#include "player/text_subtitles.h"

#include <ass/ass.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player/subtitle_blend.h"

namespace quenlow {

namespace {

// The header of a track whose source brings none: the media libraries' text decoders use the
// same script resolution, so their positions and sizes mean the same here.
constexpr const char* kDefaultHeader =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 384\n"
    "PlayResY: 288\n"
    "ScaledBorderAndShadow: yes\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,sans-serif,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,"
    "10,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The line after its first field (the read order), or the whole line without a comma.
std::string_view AfterReadOrder(std::string_view ALine) {
  // For "5,0,Default,,0,0,0,,Hi" this gives "0,Default,,0,0,0,,Hi": with the read order gone, the
  // same event read twice compares equal.
  const auto comma = ALine.find(',');
  return comma == std::string_view::npos ? ALine : ALine.substr(comma + 1);
}

}  // namespace

TTextSubtitleRenderer::~TTextSubtitleRenderer() {
  // Released in the reverse order of creation, each only if it was made.
  if (FTrack) ass_free_track(FTrack);
  if (FRenderer) ass_renderer_done(FRenderer);
  if (FLibrary) ass_library_done(FLibrary);
}

void TTextSubtitleRenderer::SetLogSink(TLogSink ASink) {
  std::lock_guard<std::mutex> l(FSinkLock);
  FSink = std::move(ASink);
}

void TTextSubtitleRenderer::MessageCallback(int ALevel, const char* AFmt, va_list AArgs,
                                            void* AData) {
  char buf[1024];
  // vsnprintf cuts longer messages to 1023 characters and always ends the buffer with a
  // terminator.
  vsnprintf(buf, sizeof buf, AFmt, AArgs);
  static_cast<TTextSubtitleRenderer*>(AData)->Message(ALevel, buf);
}

void TTextSubtitleRenderer::Message(int ALevel, const std::string& AMsg) {
  // Called from inside libass, with FLock held by the caller.
  if (AMsg.find("failed to find any fallback") != std::string::npos) FMissingGlyphs++;
  // The glyph count above is kept before this level filter, so it grows even for messages that are
  // not passed on.
  if (ALevel > 2) return;
  std::lock_guard<std::mutex> l(FSinkLock);
  if (FSink) FSink(ALevel, "subtitles: " + AMsg);
}

bool TTextSubtitleRenderer::EnsureRenderer() {
  if (FRenderer) return true;
  // A failed setup is remembered: later calls to Begin return false without trying libass again.
  if (FFailed) return false;
  FLibrary = ass_library_init();
  if (FLibrary) {
    ass_set_message_cb(FLibrary, MessageCallback, this);
    FRenderer = ass_renderer_init(FLibrary);
  }
  if (!FRenderer) {
    FFailed = true;
    return false;
  }
  // Fonts a script names but the system lacks, and characters missing from the chosen font, are
  // looked up through fontconfig; its sans-serif family includes the installed CJK font.
  ass_set_fonts(FRenderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
  return true;
}

bool TTextSubtitleRenderer::Begin(const std::string& AHeader) {
  std::lock_guard<std::mutex> l(FLock);
  // The old track, keys, numbering and glyph count are dropped before setup, so a Begin that fails
  // leaves no track and Active is false.
  if (FTrack) ass_free_track(FTrack);
  FTrack = nullptr;
  FKeys.clear();
  FNextReadOrder = 0;
  FMissingGlyphs = 0;
  if (!EnsureRenderer()) return false;
  FTrack = ass_new_track(FLibrary);
  if (!FTrack) return false;
  // An empty header selects kDefaultHeader.
  std::string header = AHeader.empty() ? std::string(kDefaultHeader) : AHeader;
  ass_process_codec_private(FTrack, header.data(), static_cast<int>(header.size()));
  // The renderer numbers the events itself (AddEvent): libass's own check is not needed.
  ass_set_check_readorder(FTrack, 0);
  return true;
}

void TTextSubtitleRenderer::Clear() {
  std::lock_guard<std::mutex> l(FLock);
  if (FTrack) ass_free_track(FTrack);
  FTrack = nullptr;
  FKeys.clear();
}

bool TTextSubtitleRenderer::Active() const {
  std::lock_guard<std::mutex> l(FLock);
  return FTrack != nullptr;
}

void TTextSubtitleRenderer::AddEvent(int64_t AStartMs, int64_t ADurationMs,
                                     std::string_view ALine) {
  std::lock_guard<std::mutex> l(FLock);
  // Nothing is added before Begin, after Clear, or for an event with a duration of zero or less.
  if (!FTrack || ADurationMs <= 0) return;
  const std::string_view rest = AfterReadOrder(ALine);
  // Start 1000 and duration 2000 with rest "0,Default,,..." give the key
  // "1000,2000,0,Default,,...".
  std::string key = std::to_string(AStartMs) + "," + std::to_string(ADurationMs) + ",";
  key.append(rest);
  // A repeated key returns here, before a read order is taken, so the numbers handed out stay
  // consecutive from 0 after each Begin.
  if (!FKeys.insert(std::move(key)).second) return;
  std::string line = std::to_string(FNextReadOrder++) + ",";
  line.append(rest);
  ass_process_chunk(FTrack, line.data(), static_cast<int>(line.size()), AStartMs, ADurationMs);
}

int TTextSubtitleRenderer::EventCount() const {
  std::lock_guard<std::mutex> l(FLock);
  return FTrack ? FTrack->n_events : 0;
}

bool TTextSubtitleRenderer::Blend(const TPlanarPicture& APicture, int64_t ANowMs) {
  std::lock_guard<std::mutex> l(FLock);
  if (!FTrack || !FRenderer || APicture.w <= 0 || APicture.h <= 0) return false;
  // libass is told the sizes only when the picture size changes; FFrameW and FFrameH hold the last
  // sizes it was given.
  if (APicture.w != FFrameW || APicture.h != FFrameH) {
    FFrameW = APicture.w;
    FFrameH = APicture.h;
    ass_set_frame_size(FRenderer, FFrameW, FFrameH);
    ass_set_storage_size(FRenderer, FFrameW, FFrameH);
  }
  bool drawn = false;
  for (const ASS_Image* img = ass_render_frame(FRenderer, FTrack, ANowMs, nullptr); img;
       img = img->next) {
    // Images with no area are skipped, and drawn is not set for them.
    if (img->w <= 0 || img->h <= 0) continue;
    TAlphaBitmap b;
    b.x = img->dst_x;
    b.y = img->dst_y;
    b.w = img->w;
    b.h = img->h;
    b.coverage = img->bitmap;
    b.stride = img->stride;
    // libass: RRGGBBTT with TT the transparency.
    b.argb = (255u - (img->color & 0xFFu)) << 24 | img->color >> 8;
    blend_alpha_bitmap(APicture, b, APicture.w, APicture.h);
    drawn = true;
  }
  return drawn;
}

bool TTextSubtitleRenderer::Shows(int64_t ANowMs) {
  std::lock_guard<std::mutex> l(FLock);
  if (!FTrack) return false;
  for (int i = 0; i < FTrack->n_events; ++i) {
    const ASS_Event& e = FTrack->events[i];
    // The start is included and the end excluded: an event from 1000 lasting 2000 is shown from
    // 1000 to 2999 but not at 3000.
    if (e.Start <= ANowMs && ANowMs < e.Start + e.Duration) return true;
  }
  return false;
}

int TTextSubtitleRenderer::MissingGlyphs() const {
  std::lock_guard<std::mutex> l(FLock);
  return FMissingGlyphs;
}

}  // namespace quenlow
