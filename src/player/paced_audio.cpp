#include "player/paced_audio.h"

#include "mediart/myutils.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace quenlow::paced_audio {

namespace {

// One device per process, as with SDL 1.2.
struct TDevice {
  std::mutex lock;  // open/close
  // The audio lock: held around every callback, and by the engine (SDL_LockAudio) while it
  // sets what the callback reads.
  std::recursive_mutex audio;
  bool open = false;
  SDL_AudioSpec spec{};
  std::atomic<bool> paused{true};
  std::atomic<bool> quit{false};
  std::thread thread;
};

TDevice& Device() {
  static TDevice d;
  return d;
}

void AddNs(timespec& t, long long ns) {
  long long total = t.tv_nsec + ns;
  t.tv_sec += time_t(total / 1000000000LL);
  t.tv_nsec = long(total % 1000000000LL);
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void Run(TDevice* d) {
  NameThisThread("qn-paced-audio");
  std::vector<Uint8> buf(d->spec.size);
  const long long period = 1000000000LL * d->spec.samples / std::max(d->spec.freq, 1);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  // Like a sound card (and SDL's dummy device), two buffers are filled at once when playing
  // starts: the engine's audio clock counts two buffers queued ahead of what is heard.
  int prefill = 2;
  while (!d->quit) {
    std::memset(buf.data(), d->spec.silence, buf.size());
    if (d->paused) {
      prefill = 2;
    } else {
      {
        std::lock_guard<std::recursive_mutex> l(d->audio);
        d->spec.callback(d->spec.userdata, buf.data(), int(buf.size()));
      }
      if (prefill > 0 && --prefill > 0) continue;
    }
    AddNs(next, period);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // After a long stall (the process stopped, a debugger) start counting again from now
    // rather than hurrying through the missed buffers.
    timespec late = next;
    AddNs(late, 8 * period);
    if (Before(late, now)) next = now;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR && !d->quit) {
    }
  }
}

int OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
  TDevice& d = Device();
  std::lock_guard<std::mutex> l(d.lock);
  if (d.open || !desired || !desired->callback || desired->freq <= 0 || desired->channels == 0 ||
      desired->samples == 0)
    return -1;
  d.spec = *desired;
  const int bytes = (d.spec.format & 0xFF) / 8;
  d.spec.silence = d.spec.format == AUDIO_U8 || d.spec.format == AUDIO_U16LSB ||
                           d.spec.format == AUDIO_U16MSB
                       ? 0x80
                       : 0;
  d.spec.size = Uint32(d.spec.samples) * d.spec.channels * Uint32(bytes);
  if (obtained) *obtained = d.spec;
  d.paused = true;
  d.quit = false;
  d.open = true;
  d.thread = std::thread(Run, &d);
  return 0;
}

void LockAudio() { Device().audio.lock(); }
void UnlockAudio() { Device().audio.unlock(); }

void PauseAudio(int pause_on) { Device().paused = pause_on != 0; }

void CloseAudio() {
  TDevice& d = Device();
  std::lock_guard<std::mutex> l(d.lock);
  if (!d.open) return;
  d.quit = true;
  if (d.thread.joinable()) d.thread.join();
  d.open = false;
}

// SDL's mixing of signed 16-bit samples in the machine's order: the source scaled by
// volume / SDL_MIX_MAXVOLUME (truncated toward zero, and kept in 16 bits as SDL keeps it, so
// volumes above the maximum wrap loud samples round), added and clipped.
void MixAudio(Uint8* dst, const Uint8* src, Uint32 len, int volume) {
  if (volume == 0) return;
  for (Uint32 i = 0; i + 1 < len; i += 2) {
    Sint16 s, t;
    std::memcpy(&s, src + i, 2);
    std::memcpy(&t, dst + i, 2);
    const Sint16 scaled = Sint16(int(s) * volume / SDL_MIX_MAXVOLUME);
    const int v = int(t) + int(scaled);
    const Sint16 r = Sint16(std::clamp(v, -32768, 32767));
    std::memcpy(dst + i, &r, 2);
  }
}

}  // namespace

void Install(TSDLLoader& ALoader) {
  ALoader.SDL_OpenAudio = OpenAudio;
  ALoader.SDL_PauseAudio = PauseAudio;
  ALoader.SDL_LockAudio = LockAudio;
  ALoader.SDL_UnlockAudio = UnlockAudio;
  ALoader.SDL_CloseAudio = CloseAudio;
  ALoader.SDL_MixAudio = MixAudio;
}

}  // namespace quenlow::paced_audio
