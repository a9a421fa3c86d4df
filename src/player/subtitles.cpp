// Subtitles: the list a playback offers (tracks and files) and the selection, the subtitle
// thread (bitmap subtitles into the subtitle queue, text subtitles into the text renderer),
// expiry before each picture and drawing into the overlay.
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "mediart/ff_stubs.h"
#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/packet_queue.h"
#include "player/player.h"
#include "player/subtitle_blend.h"
#include "player/subtitle_files.h"
#include "player/subtitle_source.h"

namespace quenlow {

namespace {

// The path of a local file played by name (plain or "file:"), "" for anything else.
std::string LocalFilePath(const std::string& AName) {
  struct stat st;
  if (stat(AName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return AName;
  if (AName.rfind("file:", 0) == 0) {
    const std::string p = AName.substr(5);
    if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
  }
  return {};
}

std::string FileNamePart(const std::string& APath) {
  const auto slash = APath.rfind('/');
  return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

std::string TrackName(const AVStream* st) {
  const AVDictionaryEntry* title = ff::av_dict_get(st->metadata, "title", nullptr, 0);
  const AVDictionaryEntry* lang = ff::av_dict_get(st->metadata, "language", nullptr, 0);
  const AVCodecDescriptor* d = ff::avcodec_descriptor_get(st->codecpar->codec_id);
  std::string name;
  if (title && *title->value) name = title->value;
  if (lang && *lang->value && strcmp(lang->value, "und") != 0)
    name += (name.empty() ? "[" : " [") + std::string(lang->value) + "]";
  if (name.empty()) name = "#" + std::to_string(st->index);
  if (d) name += std::string(" (") + d->name + ")";
  return name;
}

std::string DecoderHeader(const AVCodecContext* avctx) {
  if (!avctx || !avctx->subtitle_header || avctx->subtitle_header_size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(avctx->subtitle_header),
                     static_cast<size_t>(avctx->subtitle_header_size));
}

}  // namespace

// ---- the list and the selection ------------------------------------------------------------

void TCustomPlayer::build_subtitle_list(TVideoState* ivs, int* st_index) {
  AVFormatContext* ic = ivs->ic;
  ivs->sub_selected = -1;
  ivs->sub_cache.assign(ic->nb_streams, {});
  // Nothing to draw them on without a picture.
  if (st_index[AVMEDIA_TYPE_VIDEO] < 0) {
    st_index[AVMEDIA_TYPE_SUBTITLE] = -1;
    FTextSubs.Clear();
    return;
  }
  std::vector<std::string> files;
  auto add_file = [&](const std::string& f) {
    if (!f.empty() && std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
  };
  for (const std::string& f : SubtitleFiles) add_file(f);
  if (AutoLoadSubtitles) {
    std::vector<std::string> bases;
    if (const std::string local = LocalFilePath(ivs->filename); !local.empty())
      bases.push_back(SubtitleBaseName(local));
    for (const std::string& b : SubtitleSearchNames) bases.push_back(b);
    for (const std::string& f : FindSubtitleFiles(bases)) add_file(f);
  }
  for (const std::string& f : files) {
    auto events = std::make_shared<TTextSubtitles>();
    std::string error;
    if (!LoadSubtitleFile(f, *events, error)) {
      Log(TLogLevel::llWarning, Format("subtitle file skipped: %s: %s", f.c_str(), error.c_str()));
      continue;
    }
    TSubtitleInfo info;
    info.Index = static_cast<int>(ivs->subs.size());
    info.Kind = TSubtitleKind::skFile;
    info.Name = FileNamePart(f);
    info.FileName = f;
    ivs->subs.push_back(info);
    ivs->sub_files.push_back(std::move(events));
  }
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    AVStream* st = ic->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    if (!ff::avcodec_find_decoder(st->codecpar->codec_id)) continue;
    TSubtitleInfo info;
    info.Index = static_cast<int>(ivs->subs.size());
    info.Kind = TSubtitleKind::skTrack;
    info.Name = TrackName(st);
    info.StreamIndex = static_cast<int>(i);
    info.Text = IsTextSubtitleCodec(st->codecpar->codec_id);
    // Text tracks are small: every one is read, for a switch to show its events at once.
    if (info.Text) st->discard = AVDISCARD_DEFAULT;
    ivs->subs.push_back(info);
    ivs->sub_files.push_back(nullptr);
  }
  int sel = -1;
  if (ShowSubtitles && !ivs->subs.empty()) {
    sel = 0;
    for (const TSubtitleInfo& s : ivs->subs)
      if (s.Kind == TSubtitleKind::skTrack && s.StreamIndex == Fwanted_stream[AVMEDIA_TYPE_SUBTITLE])
        sel = s.Index;
  }
  ivs->sub_selected = sel;
  const bool track = sel >= 0 && ivs->subs[sel].Kind == TSubtitleKind::skTrack;
  st_index[AVMEDIA_TYPE_SUBTITLE] = track ? ivs->subs[sel].StreamIndex : -1;
  if (sel >= 0 && !track)
    show_subtitle_file(ivs, sel);
  else
    FTextSubs.Clear();
}

void TCustomPlayer::show_subtitle_file(TVideoState* ivs, int AIndex) {
  const TTextSubtitles& t = *ivs->sub_files[AIndex];
  FTextSubs.Begin(t.Header);
  for (const TTextSubtitleEvent& e : t.Events) FTextSubs.AddEvent(e.StartMs, e.DurationMs, e.Line);
  ivs->sub_file_offset = double(ivs->StartTime) / AV_TIME_BASE;
}

bool TCustomPlayer::select_subtitle(TVideoState* ivs, int AIndex) {
  if (AIndex < -1 || AIndex >= int(ivs->subs.size())) {
    DoErrLog("the subtitle index is not valid.", true);
    return false;
  }
  if (AIndex == ivs->sub_selected) return true;
  const TSubtitleInfo* s = AIndex >= 0 ? &ivs->subs[AIndex] : nullptr;
  const int stream = s && s->Kind == TSubtitleKind::skTrack ? s->StreamIndex : -1;
  if (stream != ivs->subtitle_stream) {
    if (ivs->subtitle_stream >= 0) stream_component_close(ivs, ivs->subtitle_stream);
    if (stream >= 0 && stream_component_open(ivs, stream) < 0) {
      ivs->sub_selected = -1;
      FTextSubs.Clear();
      return false;
    }
  }
  if (s && s->Kind == TSubtitleKind::skFile) {
    show_subtitle_file(ivs, AIndex);
  } else {
    ivs->sub_file_offset = 0;
    if (stream < 0) FTextSubs.Clear();
  }
  ivs->sub_selected = AIndex;
  // A paused picture shows the change at once.
  if (ivs->paused) SurfaceExposed();
  return true;
}

// Packets of text subtitle streams are kept as read; a stream opened later is given them.
void TCustomPlayer::cache_subtitle_packet(TVideoState* ivs, const AVPacket* pkt) {
  constexpr size_t kMaxCachedPackets = 20000;
  const int i = pkt->stream_index;
  if (i < 0 || size_t(i) >= ivs->sub_cache.size()) return;
  const AVStream* st = ivs->ic->streams[i];
  if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE ||
      !IsTextSubtitleCodec(st->codecpar->codec_id) || ivs->sub_cache[i].size() >= kMaxCachedPackets)
    return;
  if (AVPacket* copy = ff::av_packet_clone(pkt)) ivs->sub_cache[i].push_back(copy);
}

void TCustomPlayer::replay_subtitle_cache(TVideoState* ivs, int stream_index) {
  if (stream_index < 0 || size_t(stream_index) >= ivs->sub_cache.size()) return;
  for (const AVPacket* cached : ivs->sub_cache[stream_index]) {
    AVPacket* copy = ff::av_packet_clone(cached);
    if (!copy) break;
    packet_queue_put(S(), &ivs->subtitleq, copy);
    ff::av_packet_free(&copy);
  }
}

void TCustomPlayer::free_subtitle_cache(TVideoState* ivs) {
  for (auto& packets : ivs->sub_cache)
    for (AVPacket*& p : packets) ff::av_packet_free(&p);
  ivs->sub_cache.clear();
}

std::vector<TSubtitleInfo> TCustomPlayer::Subtitles() const {
  TVideoState* ivs = FVideoState;
  return ivs ? ivs->subs : std::vector<TSubtitleInfo>{};
}

int TCustomPlayer::SubtitleIndex() const {
  TVideoState* ivs = FVideoState;
  return ivs ? ivs->sub_selected.load() : -1;
}

bool TCustomPlayer::SelectSubtitle(int AIndex) {
  TVideoState* ivs = FVideoState;
  if (!ivs) return false;
  TStreamRequest r;
  r.Kind = TStreamRequest::rkSubtitle;
  r.Index = AIndex;
  return stream_request(ivs, r);
}

// ---- the subtitle thread ---------------------------------------------------------------------

int TCustomPlayer::subtitle_thread(void* arg) {
  MaskFPExceptions();
  NameThisThread("qn-subtitle");
  auto* ivs = static_cast<TVideoState*>(arg);
  return ivs->Owner->Guarded("SubtitleThread", -1, [&] { return ivs->Owner->do_subtitle_thread(ivs); });
}

int TCustomPlayer::do_subtitle_thread(TVideoState* ivs) {
  AVPacket* pkt = ff::av_packet_alloc();
  if (!pkt) return 0;
  const bool text = ivs->subtitle_text;
  if (text) FTextSubs.Begin(DecoderHeader(ivs->subtitle_dec));
  std::vector<TTextSubtitleEvent> events;
  for (;;) {
    // Events are taken in even while paused (a paused seek's picture may be queued before its
    // event is decoded; the queue of bitmap events bounds the work); one decoded while paused
    // redraws the picture.
    if (packet_queue_get(S(), &ivs->subtitleq, pkt, true) < 0) break;
    if (IsFlushPacket(pkt)) {
      ff::av_packet_unref(pkt);
      ff::avcodec_flush_buffers(ivs->subtitle_dec);
      ivs->sub_serial++;  // the bitmap events queued before the seek are dropped unshown
      continue;
    }
    if (text) {
      AVSubtitle sub{};
      int got = 0;
      if (ff::avcodec_decode_subtitle2(ivs->subtitle_dec, &sub, &got, pkt) >= 0 && got) {
        events.clear();
        AppendTextEvents(sub, *pkt, ivs->subtitle_st.load()->time_base, events);
        for (const TTextSubtitleEvent& e : events) FTextSubs.AddEvent(e.StartMs, e.DurationMs, e.Line);
        ff::avsubtitle_free(&sub);
        // A paused picture shows events that come after it was drawn (a track just chosen).
        if (!events.empty() && ivs->paused) SurfaceExposed();
      }
      ff::av_packet_unref(pkt);
      continue;
    }
    S().SDL_LockMutex(ivs->subpq_mutex);
    while (ivs->subpq_size >= SUBPICTURE_QUEUE_SIZE && !ivs->subtitleq.abort_request)
      S().SDL_CondWait(ivs->subpq_cond, ivs->subpq_mutex);
    S().SDL_UnlockMutex(ivs->subpq_mutex);
    if (ivs->subtitleq.abort_request) break;
    TSubPicture* sp = &ivs->subpq[ivs->subpq_windex];
    const double pts =
        pkt->pts != AV_NOPTS_VALUE ? av_q2d(ivs->subtitle_st.load()->time_base) * pkt->pts : 0.0;
    int got = 0;
    ff::avcodec_decode_subtitle2(ivs->subtitle_dec, &sp->sub, &got, pkt);
    if (got && sp->sub.format == 0) {
      sp->pts = pts;
      sp->serial = ivs->sub_serial;
      convert_subtitle_palettes(sp->sub);
      ivs->subpq_windex = (ivs->subpq_windex + 1) % SUBPICTURE_QUEUE_SIZE;
      S().SDL_LockMutex(ivs->subpq_mutex);
      ivs->subpq_size++;
      S().SDL_UnlockMutex(ivs->subpq_mutex);
      if (ivs->paused) SurfaceExposed();
    } else if (got) {
      ff::avsubtitle_free(&sp->sub);
    }
    ff::av_packet_unref(pkt);
  }
  ff::av_packet_free(&pkt);
  return 0;
}

void TCustomPlayer::free_subpicture(TSubPicture* sp) { ff::avsubtitle_free(&sp->sub); }

// Bitmap events decoded before the last seek (they would hide the ones of the new position).
void TCustomPlayer::drop_stale_subtitles(TVideoState* ivs) {
  while (ivs->subpq_size > 0 && ivs->subpq[ivs->subpq_rindex].serial != ivs->sub_serial) {
    free_subpicture(&ivs->subpq[ivs->subpq_rindex]);
    ivs->subpq_rindex = (ivs->subpq_rindex + 1) % SUBPICTURE_QUEUE_SIZE;
    S().SDL_LockMutex(ivs->subpq_mutex);
    ivs->subpq_size--;
    S().SDL_CondSignal(ivs->subpq_cond);
    S().SDL_UnlockMutex(ivs->subpq_mutex);
  }
}

void TCustomPlayer::expire_subtitles(TVideoState* ivs) {
  if (ivs->subtitle_stream_changed) {
    S().SDL_LockMutex(ivs->subpq_mutex);
    while (ivs->subpq_size) {
      free_subpicture(&ivs->subpq[ivs->subpq_rindex]);
      ivs->subpq_rindex = (ivs->subpq_rindex + 1) % SUBPICTURE_QUEUE_SIZE;
      ivs->subpq_size--;
    }
    ivs->subtitle_stream_changed = 0;
    S().SDL_CondSignal(ivs->subpq_cond);
    S().SDL_UnlockMutex(ivs->subpq_mutex);
    return;
  }
  drop_stale_subtitles(ivs);
  // Until a seek's first picture is shown, the pictures shown come from before it: their time
  // says nothing of the events decoded for the new position.
  if (FSeeking) return;
  if (ivs->subpq_size > 0) {
    TSubPicture* sp = &ivs->subpq[ivs->subpq_rindex];
    TSubPicture* sp2 = ivs->subpq_size > 1
                           ? &ivs->subpq[(ivs->subpq_rindex + 1) % SUBPICTURE_QUEUE_SIZE]
                           : nullptr;
    const double cur = ivs->video_current_pts;
    if (cur > sp->pts + double(sp->sub.end_display_time) / 1000 ||
        (sp2 && cur > sp2->pts + double(sp2->sub.start_display_time) / 1000)) {
      free_subpicture(sp);
      ivs->subpq_rindex = (ivs->subpq_rindex + 1) % SUBPICTURE_QUEUE_SIZE;
      S().SDL_LockMutex(ivs->subpq_mutex);
      ivs->subpq_size--;
      S().SDL_CondSignal(ivs->subpq_cond);
      S().SDL_UnlockMutex(ivs->subpq_mutex);
    }
  }
}

// ---- drawing -----------------------------------------------------------------------------------

void TCustomPlayer::draw_subtitles(TVideoState* ivs, TVideoPicture* vp) {
  if (!vp->bmp) return;
  S().SDL_LockMutex(ivs->pictq_mutex);
  const bool filling = vp->filling;
  const int serial = vp->serial;
  S().SDL_UnlockMutex(ivs->pictq_mutex);
  if (filling) return;

  TSubPicture* sp = nullptr;
  if (ivs->subtitle_st && !ivs->subtitle_text) drop_stale_subtitles(ivs);
  if (ivs->subtitle_st && !ivs->subtitle_text) {
    // The event shown at the picture's time: the queue is expired against the clock only after
    // a picture is drawn, so a picture reached by a seek or a step may still find an event that
    // ended before it (or one followed by the next event) at the head of the queue.
    const int n = ivs->subpq_size;
    for (int i = 0; i < n; i++) {
      TSubPicture* e = &ivs->subpq[(ivs->subpq_rindex + i) % SUBPICTURE_QUEUE_SIZE];
      if (vp->pts < e->pts + double(e->sub.start_display_time) / 1000) break;  // not begun yet
      const TSubPicture* next =
          i + 1 < n ? &ivs->subpq[(ivs->subpq_rindex + i + 1) % SUBPICTURE_QUEUE_SIZE] : nullptr;
      if (vp->pts > e->pts + double(e->sub.end_display_time) / 1000 ||
          (next && vp->pts > next->pts + double(next->sub.start_display_time) / 1000))
        continue;  // over at this picture
      sp = e;
      break;
    }
  }
  const int64_t now_ms = std::llround((vp->pts - ivs->sub_file_offset) * 1000);
  const bool text = FTextSubs.Shows(now_ms);
  if (!sp && !text && vp->blended_serial != serial) return;  // nothing drawn, nothing to draw

  upload_picture(ivs, vp);
  S().SDL_LockYUVOverlay(vp->bmp);
  TPlanarPicture pict;
  OverlayPlanes(vp->bmp, pict);
  pict.w = vp->width;
  pict.h = vp->height;
  const size_t sizes[3] = {size_t(pict.linesize[0]) * pict.h, size_t(pict.linesize[1]) * (pict.h / 2),
                           size_t(pict.linesize[2]) * (pict.h / 2)};
  // A picture drawn on before (a redraw, or a redraw after a change of subtitle) starts again
  // from the picture as decoded.
  if (vp->blended_serial == serial && vp->clean.size() == sizes[0] + sizes[1] + sizes[2]) {
    const uint8_t* src = vp->clean.data();
    for (int p = 0; p < 3; p++) {
      std::memcpy(pict.data[p], src, sizes[p]);
      src += sizes[p];
    }
  }
  vp->blended_serial = 0;
  if (sp || text) {
    vp->clean.resize(sizes[0] + sizes[1] + sizes[2]);
    uint8_t* dst = vp->clean.data();
    for (int p = 0; p < 3; p++) {
      std::memcpy(dst, pict.data[p], sizes[p]);
      dst += sizes[p];
    }
    if (sp)
      for (unsigned i = 0; i < sp->sub.num_rects; i++)
        if (sp->sub.rects[i]) blend_subrect(pict, *sp->sub.rects[i], vp->width, vp->height);
    if (text) FTextSubs.Blend(pict, now_ms);
    vp->blended_serial = serial;
  }
  S().SDL_UnlockYUVOverlay(vp->bmp);
}

}  // namespace quenlow
