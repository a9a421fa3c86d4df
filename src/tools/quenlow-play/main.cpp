// quenlow-play: the player engine without the GUI. Plays a file headless (or in its own SDL
// window) and prints the engine's events on stdout, one a line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "mediart/ffload.h"
#include "container/engines.h"
#include "container/format2.h"
#include "container/names.h"
#include "container/reader.h"
#include "mediaio/event_stream_adapter.h"
#include "mediaio/stream_protocol.h"
#include "mediaio/unicode_protocol.h"
#include "mediart/fflog.h"
#include "mediart/ffoptions.h"
#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/channel_hook.h"
#include "player/player.h"
#include "player/video_filters.h"
#include "player/paced_audio.h"
#include "player/subtitle_files.h"
#include "utf/utf.h"

using namespace quenlow;

namespace {

// Printed on stderr both for -h, after which main returns 0, and for any bad or missing argument,
// after which the process exits with 2.
void Usage() {
  fprintf(stderr,
          "usage: quenlow-play [options] FILE\n"
          "  -p PASSWORD          FILE is a container, played through the stream protocol\n"
          "  --headless           SDL dummy video (32 bpp) and dummy audio\n"
          "  --audio-out FILE     raw interleaved S16 output through SDL's disk audio driver\n"
          "  --audio-driver NAME  SDL audio driver (e.g. pulse) instead of --headless's dummy\n"
          "  --paced-audio        a null audio device paced by the wall clock (for A/V sync\n"
          "                       figures; SDL's dummy device runs a few per cent slow)\n"
          "  --avdiff-out FILE    with --stats: every sampled video - audio difference (ms)\n"
          "  --no-audio | --no-video | --volume 0..255 | --mute | --channel left|right|stereo\n"
          "  --aspect A | --vf TEXT | --seek SECONDS | --paused | --until SECONDS | --stats\n"
          "  --seek-bench N       N random exact seeks (the file is opened paused); prints the\n"
          "                       median and p95 time to the picture, each landing error and\n"
          "                       how many were reached by decoding on (onward)\n"
          "  --snapshot SECONDS FILE.bmp\n"
          "                       writes the picture shown at SECONDS (after filters, rotation\n"
          "                       and subtitles) as a bitmap, then exits\n"
          "  --sub FILE           a subtitle file to offer (and show) first; may be repeated\n"
          "  --no-sub             show no subtitles (they are still listed)\n"
          "  --opt NAME=VALUE     a demuxer, decoder or scaler option (as the application's\n"
          "                       options; e.g. threads=1); may be repeated\n"
          "After the open line, one line per subtitle offered: subtitle INDEX track|file NAME\n");
}

// A device-independent bitmap file of ABitmap (24 or 32 bits; its rows are bottom-up already).
bool WriteBMP(const std::string& AFile, TBitmap& ABitmap) {
  const int bpp = ABitmap.BitsPerPixel();
  // An empty bitmap or any depth other than 24 or 32 bits yields false, which the snapshot path
  // reports as "no picture to write".
  if (ABitmap.Width() <= 0 || ABitmap.Height() <= 0 || (bpp != 24 && bpp != 32)) return false;
  // The pixel data size counts whole rows as RowSize gives them. For example, a row size of 7680
  // bytes and 1080 rows give 8294400 bytes, and a file of 8294454 bytes with the header.
  const uint32_t image = uint32_t(ABitmap.RowSize()) * uint32_t(ABitmap.Height());
  // The 54 bytes hold a 14-byte file header and a 40-byte info header. Every field not set below
  // stays zero: no compression and no palette.
  uint8_t h[54] = {'B', 'M'};
  // Stores v little-endian, least significant byte first, as the BMP fields require.
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; i++) h[at + i] = uint8_t(v >> (8 * i));
  };
  // Total file size: header plus pixel data.
  put32(2, 54 + image);
  // Offset of the pixel data, which follows the header directly.
  put32(10, 54);
  // Size of the info header.
  put32(14, 40);
  put32(18, uint32_t(ABitmap.Width()));
  put32(22, uint32_t(ABitmap.Height()));  // positive: bottom-up rows
  // One colour plane; the 16-bit field's high byte stays zero.
  h[26] = 1;
  h[28] = uint8_t(bpp);
  put32(34, image);
  // The resolution fields are in pixels per metre: 2835 px/m × 0.0254 m per inch ≈ 72.
  put32(38, 2835);  // 72 dpi
  put32(42, 2835);
  FILE* f = fopen(AFile.c_str(), "wb");
  if (!f) return false;
  // Both writes must be complete. The pixels go out as stored, since their rows are already in the
  // order the positive height declares.
  const bool ok = fwrite(h, 1, sizeof h, f) == sizeof h &&
                  fwrite(ABitmap.Bits(), 1, image, f) == image;
  // The result of fclose is checked as well, because buffered data may fail to reach the file only
  // when it is closed.
  return fclose(f) == 0 && ok;
}

// The word printed after "state" on stdout; a value outside the six listed gives "?".
const char* StateName(TPlayState s) {
  switch (s) {
    case TPlayState::psPlay: return "play";
    case TPlayState::psPause: return "pause";
    case TPlayState::psResume: return "resume";
    case TPlayState::psStep: return "step";
    case TPlayState::psStop: return "stop";
    case TPlayState::psEnd: return "end";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  // Being a local, it is destroyed on every return from main, the early error returns included.
  // exit(2) from the argument parser skips it.
  const quenlow::TFFShutdown shutdown;  // the libraries go when main returns
  SaveAndMaskFPExceptions();
  std::string file, password, audio_out, audio_driver, avdiff_out, vf;
  std::vector<std::string> sub_files;
  std::vector<std::pair<std::string, std::string>> opts;
  bool no_sub = false;
  bool paced_audio = false;
  bool headless = false, no_audio = false, no_video = false, mute = false, paused = false;
  bool stats = false;
  int seek_bench = 0;  // bench/play.sh: N random seeks, time from Seek to the next picture shown
  int volume = 128;
  // Negative seek, until and snapshot_at mean the option was not given, and an aspect of 0 leaves
  // the player's own ratio.
  double aspect = 0, seek = -1, until = -1, snapshot_at = -1;
  std::string snapshot_file;
  TChannelChoice channel = TChannelChoice::ccStereo;
  // Options may come before or after FILE. When several non-option arguments are given, the last
  // one is used.
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Consumes the argument after an option; when there is none, it prints the usage and exits
    // with 2 at once.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        exit(2);
      }
      return argv[++i];
    };
    if (a == "-p") password = next();
    else if (a == "--headless") headless = true;
    else if (a == "--audio-out") audio_out = next();
    else if (a == "--audio-driver") audio_driver = next();
    else if (a == "--paced-audio") paced_audio = true;
    else if (a == "--avdiff-out") avdiff_out = next();
    else if (a == "--no-audio") no_audio = true;
    else if (a == "--no-video") no_video = true;
    else if (a == "--volume") volume = std::clamp(atoi(next().c_str()), 0, 255);
    else if (a == "--mute") mute = true;
    else if (a == "--channel") {
      std::string c = next();
      if (c == "left") channel = TChannelChoice::ccLeft;
      else if (c == "right") channel = TChannelChoice::ccRight;
      else if (c == "stereo") channel = TChannelChoice::ccStereo;
      else { Usage(); return 2; }
    } else if (a == "--aspect") aspect = atof(next().c_str());
    else if (a == "--vf") vf = next();
    else if (a == "--seek") seek = atof(next().c_str());
    else if (a == "--paused") paused = true;
    else if (a == "--until") until = atof(next().c_str());
    else if (a == "--stats") stats = true;
    else if (a == "--seek-bench") seek_bench = atoi(next().c_str());
    else if (a == "--snapshot") {
      // --snapshot consumes two arguments, the time and then the bitmap file.
      snapshot_at = atof(next().c_str());
      snapshot_file = next();
    }
    else if (a == "--sub") sub_files.push_back(next());
    else if (a == "--no-sub") no_sub = true;
    else if (a == "--opt") {
      const std::string o = next();
      const size_t eq = o.find('=');
      // Splits at the first '=': "a=b=c" gives name "a" and value "b=c", and "a=" gives an empty
      // value. A missing name or a missing '=' is rejected.
      if (eq == std::string::npos || eq == 0) { Usage(); return 2; }
      opts.emplace_back(o.substr(0, eq), o.substr(eq + 1));
    }
    else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else if (!a.empty() && a[0] == '-') { Usage(); return 2; }
    else file = a;
  }
  if (file.empty()) {
    Usage();
    return 2;
  }
  // These variables are set before the player loads its libraries, so SDL sees them when it
  // starts. --headless keeps the dummy audio driver only when no --audio-out is given.
  if (headless) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (audio_out.empty()) setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else if (getenv("DISPLAY") && !getenv("SDL_VIDEODRIVER")) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  // SDL's disk driver writes the mixed audio to SDL_DISKAUDIOFILE. This setting overrides the
  // dummy driver chosen by --headless.
  if (!audio_out.empty()) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audio_out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "23", 1);
  }
  // Applied last, so an explicit driver wins over both the dummy and the disk driver.
  if (!audio_driver.empty()) setenv("SDL_AUDIODRIVER", audio_driver.c_str(), 1);

  TRODododi player;
  // The libraries are loaded from LibAV beside the executable. On failure, the player's message is
  // printed and the exit code is 1.
  if (!player.LoadAVLib(ExePath() + "LibAV", true)) {
    fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  // Options are applied after the libraries load and before any file is opened; the first one
  // rejected ends the run with 2.
  for (const auto& [name, value] : opts)
    if (!player.opt_default(name, value)) {
      fprintf(stderr, "option %s=%s: %s\n", name.c_str(), value.c_str(), GOptionError().c_str());
      return 2;
    }
  // Installed on the player's SDL loader before Open, so playback uses the wall-clock paced null
  // device.
  if (paced_audio) paced_audio::Install(player.SDLLoader());
  // The engine's own warnings and errors (a subtitle file skipped, ...) on stderr.
  FFLogger().SetOnLog([&player](const void* sender, uint32_t, TLogLevel level, const std::string& msg) {
    // Only messages from this player are kept, at llWarning or anything ordered before it; other
    // senders' logs are dropped.
    if (sender == &player && level <= TLogLevel::llWarning) fprintf(stderr, "log: %s\n", msg.c_str());
  });
  // As the main window does before it plays: the "stream" protocol and the picture filters.
  register_stream_protocol();
  InstallUnicodeProtocol();
  RegisterNativeVideoFilters();

  // A container is read through the decrypting reader behind the stream adapter; the adapter
  // raises its handlers on this (the main) thread, which pumps CheckSynchronize below.
  TDecryptingReader reader;
  TEventStreamAdapter adapter;
  std::string url = file;
  // The format 2 route is taken only with a password and a file that identifies itself as format
  // 2. It leaves FFileKey2 set, which the older route below checks to skip itself.
  if (!password.empty() && f2::IsFormat2File(file)) {
    // Format 2: one password hash here; the reader then opens the chunks with the file key.
    try {
      auto f2reader = f2::Reader::ForFile(file);
      if (!f2reader->Unlock(password)) {
        fprintf(stderr, "%s: not a container, or the password is wrong\n", file.c_str());
        return 1;
      }
      // The reader gets the unlocked key and the stored name, so it needs no password of its own.
      reader.FFileKey2 = f2reader->FileKey();
      reader.FStoredName2 = f2reader->Name();
    } catch (const std::exception& e) {
      fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
      return 1;
    }
    player.SubtitleSearchNames = ContainerSubtitleBaseNames(file, SanitizeStoredName(Utf8ToUtf16(reader.FStoredName2)));
    // A chunk that fails its check is printed on stderr and also raised as a player error.
    reader.OnDamaged = [&](const f2::EDamaged& e) {
      fprintf(stderr, "%s: %s (the %s fails its check)\n", file.c_str(), e.what(), e.Where().c_str());
      player.ReportError(e.what());
    };
  }
  if (!password.empty() && !reader.FFileKey2) {
    const auto key = PasswordToKeyText(password);
    try {
      // A key that cannot be made, a file that is not an encrypted video, and a wrong password all
      // give the same message and exit code 1.
      if (!key || !IsEncryptVideoFile(file) || !VerifyPassword(file, *key)) {
        fprintf(stderr, "%s: not a container, or the password is wrong\n", file.c_str());
        return 1;
      }
    } catch (const std::exception& e) {
      fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
      return 1;
    }
    // Subtitle files beside the container, under its own name and under the name of the file
    // it holds.
    player.SubtitleSearchNames =
        ContainerSubtitleBaseNames(file, SanitizeStoredName(DeVideoFileName256(file, *key)));
    reader.FPlayPswdStr = *key;
  }
  // Every password route plays through the adapter. Its open, read, seek, write and close go to
  // the decrypting reader, and the player is given the adapter's URL instead of the file name.
  if (!password.empty()) {
    reader.FVideoFileName = file;
    reader.FIsEncryptVideo = true;
    reader.OnWarning = [](const std::string& m) { fprintf(stderr, "%s\n", m.c_str()); };
    adapter.SetOnOpen([&](TCustomEventStream*, TURLContext*, const std::string&, int32_t) {
      return reader.ESAOpen();
    });
    adapter.SetOnRead([&](TCustomEventStream*, void* buffer, int32_t count) {
      return reader.ESARead(buffer, count);
    });
    adapter.SetOnSeek([&](TCustomEventStream*, int64_t offset, TStreamOrigin origin) {
      return reader.ESASeek(offset, static_cast<TSeekOrigin>(origin));
    });
    adapter.SetOnWrite([&](TCustomEventStream*, const void* buffer, int32_t count) {
      return reader.ESAWrite(buffer, count);
    });
    adapter.SetOnClose([&](TCustomEventStream*) { reader.ESAClose(); });
    url = adapter.URL();
  }
  // Set from the state and position handlers and read by every wait loop below; it ends the run.
  std::atomic<bool> done{false};
  int positions_seen = 0;  // main thread
  std::mutex diffs_lock;
  std::vector<double> diffs;
  // Wall time and master clock of the first and the last sample: the pace of the master clock
  // against the wall clock (1 for a device that plays in real time).
  double first_wall = 0, first_master = 0, last_wall = 0, last_master = 0;
  // Set after Open, and true only with both an audio and a video stream. Until then, and for files
  // with only one of them, no A/V difference is sampled.
  bool has_audio = false;
  player.DisableAudio = no_audio;
  player.DisableVideo = no_video;
  player.AudioVolume = volume;
  player.Mute = mute;
  player.VideoFilters = vf;
  if (aspect != 0) player.SetAspectRatio(float(aspect));
  player.SubtitleFiles = sub_files;
  player.ShowSubtitles = !no_sub;
  // Prints the "open" line and then one "subtitle" line per offered track or file, as the usage
  // text describes; stdout is flushed so a reader of the pipe sees each line at once.
  player.OnFileOpen = [](TCustomPlayer* sender, int64_t d, int w, int h, int&, int&) {
    printf("open duration=%lld width=%d height=%d\n", (long long)d, w, h);
    for (const TSubtitleInfo& s : sender->Subtitles())
      printf("subtitle %d %s %s\n", s.Index, s.Kind == TSubtitleKind::skFile ? "file" : "track",
             s.Name.c_str());
    fflush(stdout);
  };
  player.OnState = [&](TCustomPlayer*, TPlayState s) {
    printf("state %s\n", StateName(s));
    fflush(stdout);
    // Both the end of the file and a stop end the main loop.
    if (s == TPlayState::psEnd || s == TPlayState::psStop) done = true;
  };
  player.OnPosition = [&](TCustomPlayer*, int64_t p) {
    positions_seen++;
    printf("position %lld\n", (long long)p);
    fflush(stdout);
    // The limit is compared in microseconds: --until 2.5 stops at the first position at or past
    // 2500000.
    if (until >= 0 && p >= std::llrint(until * 1000000)) done = true;
  };
  if (channel != TChannelChoice::ccStereo) {
    player.AudioHook = true;
    // Rewrites each audio block in place according to the chosen channel; stereo installs no hook
    // at all.
    player.OnAudioHook = [channel](TCustomPlayer*, int64_t, uint8_t* s, int size, int, int ch) {
      ApplyChannelChoice(channel, s, size, ch);
    };
  }
  if (stats)
    player.OnPictureShown = [&](double v, double m) {
      if (!has_audio) return;
      std::lock_guard<std::mutex> l(diffs_lock);
      const double wall = std::chrono::duration<double>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
      // The first sample fixes the start of the pace measurement.
      if (diffs.empty()) {
        first_wall = wall;
        first_master = m;
      }
      last_wall = wall;
      last_master = m;
      diffs.push_back((v - m) * 1000.0);
    };
  // The bench and the snapshot both need a still picture, so the file is opened paused for them
  // whatever --paused says.
  const bool still = seek_bench > 0 || !snapshot_file.empty();
  bool stopped_by_us = false;
  if (!player.Open(url, 0, paused || still)) {
    fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  has_audio = player.AudioStreamIndex() >= 0 && player.VideoStreamIndex() >= 0;
  // An initial seek given in seconds, converted to microseconds.
  if (seek >= 0) player.Seek(std::llrint(seek * 1000000), {}, false);
  // Seeks while paused: waits for the picture of an exact seek to AUs; its position (-1 when
  // the playback ended first).
  auto seek_and_wait = [&](int64_t AUs) -> int64_t {
    // The position of the picture comes once it is shown (earlier pictures may still be shown
    // while the seek is carried out).
    const int positions0 = positions_seen;
    player.Seek(AUs, {}, false);
    // An overall limit of 20 seconds per seek; past it the lambda returns -1, as it does when
    // playback has ended.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && (positions_seen == positions0 || player.Seeking())) {
      if (std::chrono::steady_clock::now() > limit) return -1;
      // Runs the queued handler calls, and with them OnPosition and OnState, on this thread.
      CheckSynchronize(1);
    }
    if (done) return -1;
    std::vector<uint8_t> planes;
    int w, h;
    int64_t pts = -1;
    // The landing position is the pts of the current frame, not the last reported position.
    player.CurrentFramePlanes(planes, w, h, pts);
    return pts;
  };
  if (still) {
    // Opened paused: the first picture is there once the pause is reported.
    while (!done && !player.Paused()) CheckSynchronize(1);
    while (!done && player.Stats().shown == 0) CheckSynchronize(1);
  }
  if (seek_bench > 0 && !done) {
    // Exact seeks while paused: the time from Seek to the picture at the target, and how far
    // that picture lies from the target (within one frame: 0 <= error < the frame duration).
    std::vector<double> ms;
    int within = 0;
    // A fixed seed, so repeated runs with the same C library pick the same targets.
    srand(4);
    // The duration is taken as at least one second, so the target range below never turns
    // negative.
    const int64_t dur = std::max<int64_t>(player.VideoState()->Duration, 1000000);
    // frame_delay is in seconds; this is one frame's length in ms.
    const double frame_ms = player.VideoState()->frame_delay * 1000;
    for (int i = 0; i < seek_bench && !done; i++) {
      // Targets are spread over the file but stop one second short of its end: a 10 s file gives
      // targets from 0 to 9000000 µs.
      const int64_t target = int64_t(double(rand()) / RAND_MAX * double(dur - 1000000));
      const auto t0 = std::chrono::steady_clock::now();
      const int64_t landed = seek_and_wait(target);
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      // The first seek that times out or ends the playback stops the bench.
      if (landed < 0) break;
      ms.push_back(took);
      const double err_ms = double(landed - target) / 1000;
      // A 1 ms margin on both sides: at 25 fps, a frame of 40 ms, a landing 30 ms past the target
      // counts, and one 42 ms past is marked OFF.
      const bool ok = err_ms > -1 && err_ms < frame_ms + 1;
      within += ok;
      printf("seek target=%lld landed=%lld error_ms=%.1f took_ms=%.1f%s\n", (long long)target,
             (long long)landed, err_ms, took, ok ? "" : " OFF");
    }
    // Sorted for the median and the p95. The median is the upper middle element for an even count,
    // and p95 is the element at ceil(n × 0.95) − 1: for n = 10 that is index 9, for n = 1 index 0.
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
      printf("seek_latency_ms median=%.1f p95=%.1f max=%.1f within_one_frame=%d onward=%d n=%zu\n",
             ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(std::ceil(ms.size() * 0.95)) - 1)],
             ms.back(), within, player.Stats().onward_seeks, ms.size());
    // Marks the end as ours, so a message left by stopping is not reported as an error.
    done = stopped_by_us = true;
  }
  if (!snapshot_file.empty() && !done) {
    // Seeks to the snapshot time in microseconds. A negative pts means no picture was reached.
    const int64_t pts = seek_and_wait(std::llrint(snapshot_at * 1000000));
    // Let the picture be drawn (with what is shown over it) before it is taken.
    for (int i = 0; i < 10; i++) CheckSynchronize(10);
    int64_t shown_pts = -1;
    // The bitmap actually drawn, with its own pts, which is what the snapshot line reports.
    TBitmap& bmp = player.CurrentFrame(shown_pts);
    if (pts < 0 || !WriteBMP(snapshot_file, bmp)) {
      fprintf(stderr, "%s: no picture to write\n", snapshot_file.c_str());
      // The player is stopped before the early exit with code 1.
      player.Stop(true);
      return 1;
    }
    printf("snapshot %lld %dx%d %s\n", (long long)shown_pts, bmp.Width(), bmp.Height(),
           snapshot_file.c_str());
    fflush(stdout);
    done = stopped_by_us = true;
  }
  // done is set by the handlers, which run in here: the wait ends with each call queued.
  while (!done) CheckSynchronize(250);
  // Counters are read before Stop, so they cover only the playback itself.
  const auto st = player.Stats();
  // Cleared so that positions arriving while stopping are neither printed nor counted.
  player.OnPosition = nullptr;
  player.Stop(true);
  // Runs the calls still queued by the stop until CheckSynchronize reports none left.
  while (CheckSynchronize(0)) {
  }
  // The playback ended by itself with an error (a filter description that cannot be set up).
  const std::string error = player.LastErrMsg();
  // Printed only when the playback ended by itself; a stop made by the bench or the snapshot is
  // not an error.
  if (!stopped_by_us && !error.empty()) fprintf(stderr, "%s\n", error.c_str());
  if (stats) {
    std::lock_guard<std::mutex> l(diffs_lock);
    // The signed mean tells a steady offset between the clocks from jitter around zero.
    double mean = 0, sq = 0;
    for (double x : diffs) mean += x;
    if (!diffs.empty()) mean /= double(diffs.size());
    for (double x : diffs) sq += (x - mean) * (x - mean);
    // The population standard deviation, computed around the signed mean.
    const double sd = diffs.empty() ? 0.0 : std::sqrt(sq / double(diffs.size()));
    std::vector<double> d;
    // The p95 and the maximum are of absolute differences, so early and late pictures count alike.
    for (double x : diffs) d.push_back(std::fabs(x));
    std::sort(d.begin(), d.end());
    const double p95 = d.empty() ? 0.0 : d[std::min(d.size() - 1, size_t(std::ceil(d.size() * 0.95)) - 1)];
    const double mx = d.empty() ? 0.0 : d.back();
    // The pace is 0 when fewer than two samples with different wall times exist.
    const double pace =
        last_wall > first_wall ? (last_master - first_master) / (last_wall - first_wall) : 0.0;
    printf("stats shown=%d early_drops=%d late_drops=%d avdiff_p95_ms=%.2f avdiff_max_ms=%.2f "
           "avdiff_mean_ms=%.2f avdiff_sd_ms=%.2f master_pace=%.4f\n",
           st.shown, st.early_drops, st.late_drops, p95, mx, mean, sd, pace);
    if (!avdiff_out.empty()) {
      // The raw signed differences are written, one per line, in sampling order; a file that
      // cannot be opened is skipped without a message.
      if (FILE* f = fopen(avdiff_out.c_str(), "w")) {
        for (double x : diffs) fprintf(f, "%.2f\n", x);
        fclose(f);
      }
    }
  }
  fflush(stdout);
  // The exit code is 1 only for an error left by a playback that ended on its own, and 0
  // otherwise.
  return !stopped_by_us && !error.empty() ? 1 : 0;
}
