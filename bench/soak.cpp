// quenlow-soak: opens, plays, seeks, pauses and stops media files and containers in random
// order through the engine, headless, for a given time, and checks that nothing piles up.
//
//   quenlow-soak FIXTURE_DIR [--minutes M] [--cycles N] [--seed S] [--cycle-limit SECONDS]
//
// Cycles: play a while, seeks, pause and resume, open paused and seek, play to the end, stop at
// once, and the main window's switch to the next file (stop without waiting, open at once).
// Runs until M minutes have passed or N cycles are done, whichever comes first. Fails (status
// 1) when a cycle is stuck longer than the cycle limit (a watchdog names the cycle and the step
// it is stuck in, and ends the process with status 3), when the thread count does not come back
// to its base after a stop, or when resident memory at the end exceeds that after the first 100
// cycles by more than 10 %. Prints progress every 100 cycles and a summary line.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mediart/ffload.h"
#include "container/engines.h"
#include "container/names.h"
#include "container/reader.h"
#include "fixture_catalog.h"
#include "mediaio/event_stream_adapter.h"
#include "mediaio/stream_protocol.h"
#include "mediaio/unicode_protocol.h"
#include "mediart/fpu.h"
#include "mediart/myutils.h"
#include "player/player.h"
#include "player/video_filters.h"

namespace fs = std::filesystem;
using namespace quenlow;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "SOAK42";

int ThreadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return atoi(line.c_str() + 8);
  return -1;
}

long ResidentKiB() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class NullHost : public ICryptHost {
 public:
  std::string ProgressText(int) override { return {}; }
  void SetProgressText(int, const std::string&) override {}
  bool StopRequested() override { return false; }
  void ProcessMessages() override {}
};

// What the watchdog reports when a cycle does not end in time.
struct Progress {
  std::atomic<long> cycle{0};
  std::atomic<const char*> kind{"start"};
  std::atomic<const char*> step{"start"};
  std::atomic<int64_t> startedMs{0};
  std::atomic<bool> finished{false};
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Pumps the main thread's queue of calls for ms milliseconds.
void Pump(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) CheckSynchronize(5);
}

}  // namespace

int main(int argc, char** argv) {
  const quenlow::TFFShutdown shutdown;  // the libraries go when main returns
  if (argc < 2) {
    fprintf(stderr, "usage: quenlow-soak FIXTURE_DIR [--minutes M] [--cycles N] [--seed S] [--cycle-limit SECONDS]\n");
    return 2;
  }
  const fs::path fixtures = argv[1];
  double minutes = 10;
  long maxCycles = 1000000;
  uint32_t seed = 1;
  int cycleLimit = 30;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--minutes") minutes = atof(argv[i + 1]);
    else if (a == "--cycles") maxCycles = atol(argv[i + 1]);
    else if (a == "--seed") seed = static_cast<uint32_t>(atol(argv[i + 1]));
    else if (a == "--cycle-limit") cycleLimit = atoi(argv[i + 1]);
    else {
      fprintf(stderr, "quenlow-soak: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  SaveAndMaskFPExceptions();
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  // Containers of a few fixtures, made once in a private folder.
  const fs::path tmp = fs::temp_directory_path() / ("quenlow-soak-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  struct Media {
    std::string path;
    bool container;
  };
  std::vector<Media> media;
  const auto key = *PasswordToKeyText(kPassword);
  for (const char* f : fixtures::kAllFiles) {
    media.push_back({(fixtures / f).string(), false});
    if (f == std::string(fixtures::kAvH264AacMp4) || f == std::string(fixtures::kAvMpeg4Mp2Mkv) ||
        f == std::string(fixtures::kAudioFlac) || f == std::string(fixtures::kSubDvdsubMkv)) {
      const std::string box = (tmp / (std::string(f) + ".quenl")).string();
      NullHost host;
      EncryptVideoFile256((fixtures / f).string(), box, key, 0, host);
      media.push_back({box, true});
    }
  }

  TRODododi player;
  if (!player.LoadAVLib(ExePath() + "LibAV", true)) {
    fprintf(stderr, "quenlow-soak: %s\n", player.LastErrMsg().c_str());
    return 1;
  }
  register_stream_protocol();
  InstallUnicodeProtocol();
  RegisterNativeVideoFilters();
  TDecryptingReader reader;
  reader.FIsEncryptVideo = true;
  reader.FPlayPswdStr = key;
  TEventStreamAdapter adapter;
  adapter.SetOnOpen([&](TCustomEventStream*, TURLContext*, const std::string&, int32_t) { return reader.ESAOpen(); });
  adapter.SetOnRead([&](TCustomEventStream*, void* b, int32_t n) { return reader.ESARead(b, n); });
  adapter.SetOnSeek([&](TCustomEventStream*, int64_t o, TStreamOrigin w) {
    return reader.ESASeek(o, static_cast<TSeekOrigin>(w));
  });
  adapter.SetOnWrite([&](TCustomEventStream*, const void* b, int32_t n) { return reader.ESAWrite(b, n); });
  adapter.SetOnClose([&](TCustomEventStream*) { reader.ESAClose(); });

  std::atomic<int> ends{0}, plays{0};
  std::atomic<int64_t> lastPosition{0};
  player.OnState = [&](TCustomPlayer*, TPlayState s) {
    if (s == TPlayState::psEnd) ends++;
    if (s == TPlayState::psPlay) plays++;
  };
  player.OnPosition = [&](TCustomPlayer*, int64_t p) { lastPosition = p; };

  Progress progress;
  std::thread watchdog([&] {
    while (!progress.finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const int64_t started = progress.startedMs;
      if (started && NowMs() - started > cycleLimit * 1000L) {
        fprintf(stderr, "quenlow-soak: FAIL: cycle %ld (%s) stuck for %d s in step \"%s\"\n", progress.cycle.load(),
                progress.kind.load(), cycleLimit, progress.step.load());
        fflush(stderr);
        _exit(3);
      }
    }
  });

  Pump(50);
  const int baseThreads = ThreadCount();
  std::mt19937 rng(seed);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* kinds[] = {"play", "seek", "pause", "open-paused", "to-end", "stop-at-once", "switch"};
  constexpr int kKinds = sizeof(kinds) / sizeof(kinds[0]);
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(minutes * 60000));
  long cycle = 0, openFailures = 0, threadFailures = 0;
  long rss100 = 0;
  int maxThreads = baseThreads;    // right after a stop, before waiting
  int playingThreads = baseThreads;  // during playback
  long settleMaxMs = 0;              // longest wait for the threads to go after a stop
  std::vector<long> kindCount(kKinds, 0);
  int failures = 0;

  while (cycle < maxCycles && Clock::now() < deadline) {
    cycle++;
    const int kind = below(kKinds);
    const Media& m = media[static_cast<size_t>(below(static_cast<int>(media.size())))];
    kindCount[static_cast<size_t>(kind)]++;
    progress.cycle = cycle;
    progress.kind = kinds[kind];
    progress.step = "open";
    progress.startedMs = NowMs();

    std::string url = m.path;
    if (m.container) {
      reader.FVideoFileName = m.path;
      url = adapter.URL();
    }
    const int endsBefore = ends;
    if (!player.Open(url, 0, kind == 3)) {
      openFailures++;
      fprintf(stderr, "quenlow-soak: cycle %ld: open failed: %s: %s\n", cycle, m.path.c_str(),
              player.LastErrMsg().c_str());
    } else {
      const int64_t duration = std::max<int64_t>(player.VideoState() ? player.VideoState()->Duration : 0, 1000000);
      progress.step = "play";
      switch (kind) {
        case 0:  // play a while
          Pump(50 + below(400));
          break;
        case 1:  // seeks with a little play between them
          for (int s = 1 + below(3); s > 0; s--) {
            progress.step = "seek";
            player.Seek(int64_t(double(below(1000)) / 1000.0 * double(duration)), {}, false);
            Pump(30 + below(200));
          }
          break;
        case 2:  // pause and resume
          Pump(30 + below(150));
          progress.step = "pause";
          player.Pause();
          Pump(20 + below(150));
          progress.step = "resume";
          player.Resume();
          Pump(30 + below(150));
          break;
        case 3:  // opened paused, then a seek while paused
          Pump(20 + below(100));
          progress.step = "seek-paused";
          player.Seek(duration / 2, {}, false);
          Pump(20 + below(100));
          break;
        case 4:  // to the end from near it
          progress.step = "seek-near-end";
          player.Seek(std::max<int64_t>(0, duration - 400000), {}, false);
          progress.step = "wait-end";
          for (int w = 0; w < 400 && ends == endsBefore; w++) CheckSynchronize(10);
          break;
        case 6: {  // the main window's next file: stop without waiting, open the next at once
          Pump(50 + below(300));
          progress.step = "stop-no-wait";
          player.Stop(false);
          const Media& next = media[static_cast<size_t>(below(static_cast<int>(media.size())))];
          std::string nextUrl = next.path;
          if (next.container) {
            reader.FVideoFileName = next.path;
            nextUrl = adapter.URL();
          }
          progress.step = "open-next";
          if (!player.Open(nextUrl, 0, false)) {
            openFailures++;
            fprintf(stderr, "quenlow-soak: cycle %ld: open after a stop failed: %s: %s\n", cycle,
                    next.path.c_str(), player.LastErrMsg().c_str());
          }
          progress.step = "play-next";
          Pump(50 + below(300));
          break;
        }
        default:  // stop right after opening
          break;
      }
      playingThreads = std::max(playingThreads, ThreadCount());
      progress.step = "stop";
      player.Stop(true);
    }
    // Every thread of the playback is gone soon after the stop.
    progress.step = "threads";
    int threads = ThreadCount();
    maxThreads = std::max(maxThreads, threads);
    const auto stopped = Clock::now();
    for (int w = 0; w < 200 && threads != baseThreads; w++) {
      CheckSynchronize(10);
      threads = ThreadCount();
    }
    settleMaxMs = std::max<long>(
        settleMaxMs, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count());
    if (threads != baseThreads) {
      threadFailures++;
      fprintf(stderr, "quenlow-soak: cycle %ld (%s, %s): %d threads after the stop, base %d\n", cycle, kinds[kind],
              m.path.c_str(), threads, baseThreads);
    }
    while (CheckSynchronize(0)) {
    }
    progress.startedMs = 0;
    if (cycle == 100) rss100 = ResidentKiB();
    if (cycle % 100 == 0) {
      printf("cycle %ld rss_kib=%ld threads=%d\n", cycle, ResidentKiB(), ThreadCount());
      fflush(stdout);
    }
  }
  progress.finished = true;
  watchdog.join();
  const long rssEnd = ResidentKiB();
  fs::remove_all(tmp);

  printf("soak cycles=%ld open_failures=%ld ends=%d base_threads=%d playing_threads_max=%d "
         "after_stop_threads_max=%d threads_gone_within_ms=%ld thread_failures=%ld "
         "rss_after_100_kib=%ld rss_end_kib=%ld",
         cycle, openFailures, ends.load(), baseThreads, playingThreads, maxThreads, settleMaxMs, threadFailures, rss100, rssEnd);
  for (int k = 0; k < kKinds; k++) printf(" %s=%ld", kinds[k], kindCount[static_cast<size_t>(k)]);
  printf("\n");
  if (openFailures) failures++;
  if (threadFailures) failures++;
  if (rss100 && rssEnd > rss100 + rss100 / 10) {
    printf("FAIL: resident memory grew from %ld KiB after 100 cycles to %ld KiB\n", rss100, rssEnd);
    failures++;
  }
  if (cycle < 1000) printf("note: %ld cycles, fewer than 1000: give the run more minutes\n", cycle);
  return failures ? 1 : 0;
}
