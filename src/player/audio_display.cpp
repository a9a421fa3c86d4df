/*
 * Keeps a ring of the most recently played 16-bit samples and draws them, through caller-supplied
 * callbacks, as a waveform or as a scrolling spectrogram. update_sample_display writes into the
 * ring from the audio side. video_audio_display picks a start index with audio_display_start,
 * which allows for audio still queued for the device, and then draws the waves or one spectrum
 * column. The transform state in TAudioVisualisation is built lazily for the current height,
 * rebuilt when the height changes and freed by release_rdft.
 */
#include "player/audio_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mediart/avcodec_stubs.h"
#include "mediart/avutil_stubs.h"

namespace quenlow {

namespace {

// Modulo that also maps negatives into 0 .. SAMPLE_ARRAY_SIZE−1; for example, −3 becomes
// SAMPLE_ARRAY_SIZE−3.
int Wrap(int64_t i) {
  const int64_t m = i % SAMPLE_ARRAY_SIZE;
  return static_cast<int>(m < 0 ? m + SAMPLE_ARRAY_SIZE : m);
}

uint32_t MapRGB(const TAudioDisplayTarget& t, int r, int g, int b) {
  const auto cr = static_cast<uint8_t>(r), cg = static_cast<uint8_t>(g),
             cb = static_cast<uint8_t>(b);
  if (t.map_rgb) return t.map_rgb(cr, cg, cb);
  // Without map_rgb the colour is packed as 0xRRGGBB.
  return static_cast<uint32_t>(cr) << 16 | static_cast<uint32_t>(cg) << 8 | cb;
}

void Fill(const TAudioDisplayTarget& t, int x, int y, int w, int h, uint32_t color) {
  // Empty or negative rectangles are skipped, so the callback only ever receives real areas.
  if (t.fill_rectangle && w > 0 && h > 0) t.fill_rectangle(x, y, w, h, color);
}

void Update(const TAudioDisplayTarget& t, int x, int y, int w, int h) {
  if (t.update_rect) t.update_rect(x, y, w, h);
}

int Channels(const TAudioDisplayInput& in) {
  return in.audio_tgt_channels > 0 ? in.audio_tgt_channels : 1;
}

void DrawWaves(const TAudioVisualisation& s, const TAudioDisplayInput& in,
               const TAudioDisplayTarget& t, int i_start) {
  const int channels = Channels(in);
  const uint32_t bgcolor = MapRGB(t, 0, 0, 0);
  const uint32_t fgcolor = MapRGB(t, 0xff, 0xff, 0xff);
  Fill(t, in.xleft, in.ytop, in.width, in.height, bgcolor);
  // Each channel gets its own band, and h2 is 45% of its height. A full-scale sample reaches h2
  // pixels from the centre line: with h=200, h2=90, and a sample of 16384 draws 45 pixels.
  const int h = in.height / channels;
  const int h2 = (h * 9) / 20;
  for (int ch = 0; ch < channels; ++ch) {
    // Samples are interleaved, so channel ch starts ch entries after i_start and advances by the
    // channel count.
    int i = Wrap(static_cast<int64_t>(i_start) + ch);
    const int y1 = in.ytop + ch * h + h / 2;  // centre line
    for (int x = 0; x < in.width; ++x) {
      int y = (s.sample_array[i] * h2) >> 15;
      int ys = y1;
      // A negative value draws its bar from above the centre line down to it.
      if (y < 0) {
        y = -y;
        ys = y1 - y;
      }
      Fill(t, in.xleft + x, ys, 1, y, fgcolor);
      i += channels;
      if (i >= SAMPLE_ARRAY_SIZE) i -= SAMPLE_ARRAY_SIZE;
    }
  }
  for (int ch = 1; ch < channels; ++ch) Fill(t, in.xleft, in.ytop + ch * h, in.width, 1, fgcolor);
  Update(t, in.xleft, in.ytop, in.width, in.height);
}

void DrawSpectrum(TAudioVisualisation& s, const TAudioDisplayInput& in,
                  const TAudioDisplayTarget& t, int i_start, int rdft_bits) {
  const int channels = Channels(in);
  const int nb_display_channels = std::min(channels, 2);
  // For example, height 300 gives 10 bits and nb_freq 512, so 1024 samples are transformed into
  // 513 bins.
  const int nb_freq = 1 << (rdft_bits - 1);

  if (rdft_bits != s.rdft_bits || !s.rdft || !s.rdft_data) {
    s.release_rdft();
    // Transforms of 16 to 65536 samples, as the spectrogram has always been drawn with; the
    // transform library would take smaller ones, which show nothing readable.
    if (rdft_bits < 4 || rdft_bits > 16) return;
    if (!ff::av_tx_init || !ff::av_malloc) return;
    const float scale = 1.0f;
    if (ff::av_tx_init(&s.rdft, &s.rdft_fn, AV_TX_FLOAT_RDFT, 0, 2 * nb_freq, &scale, 0) < 0)
      s.rdft = nullptr;
    // Holds 2·nb_freq floats per displayed channel, for up to two channels.
    s.rdft_in = static_cast<float*>(ff::av_malloc(4 * nb_freq * sizeof(float)));
    // nb_freq + 1 bins per channel, each channel's at an aligned place as the transform wants.
    s.rdft_data =
        static_cast<AVComplexFloat*>(ff::av_malloc(4 * nb_freq * sizeof(AVComplexFloat)));
    if (!s.rdft || !s.rdft_fn || !s.rdft_in || !s.rdft_data) {  // sizes the library cannot
      s.release_rdft();                                         // transform: draw nothing
      return;
    }
    s.rdft_bits = rdft_bits;
  }

  AVComplexFloat* data[2] = {s.rdft_data, s.rdft_data + 2 * nb_freq};
  for (int ch = 0; ch < nb_display_channels; ++ch) {
    float* in_data = s.rdft_in + 2 * nb_freq * ch;
    int i = Wrap(static_cast<int64_t>(i_start) + ch);
    for (int x = 0; x < 2 * nb_freq; ++x) {
      // w runs from −1 to almost 1, so the factor 1 − w² tapers both ends of the window to zero.
      const double w = (x - nb_freq) * (1.0 / nb_freq);  // Welch window
      in_data[x] = static_cast<float>(s.sample_array[i] * (1.0 - w * w));
      i += channels;
      if (i >= SAMPLE_ARRAY_SIZE) i -= SAMPLE_ARRAY_SIZE;
    }
    s.rdft_fn(s.rdft, data[ch], in_data, sizeof(AVComplexFloat));
    // Bin 0 carries the Nyquist bin's real part as its imaginary one (both are real).
    data[ch][0].im = data[ch][nb_freq].re;
    data[ch][nb_freq].re = 0;
  }

  // The column stays inside the display area: xleft .. xleft + width - 1.
  if (s.xpos < in.xleft || s.xpos >= in.xleft + in.width) s.xpos = in.xleft;
  // compute_rdft_bits makes nb_freq at least the height, so bin y stays inside 0 .. nb_freq. Each
  // level is the square root of the magnitude scaled by 1/√nb_freq, capped at 255.
  const double m = 1 / std::sqrt(static_cast<double>(nb_freq));
  for (int y = 0; y < in.height; ++y) {
    const auto level = [&](const AVComplexFloat* d) {
      const double v = std::sqrt(m * std::hypot(d[y].re, d[y].im));
      return static_cast<int>(std::min(std::lround(v), 255L));
    };
    const int a = level(data[0]);
    const int b = nb_display_channels == 2 ? level(data[1]) : a;
    // Row 0 of the spectrum at the bottom line of the area.
    Fill(t, s.xpos, in.ytop + in.height - 1 - y, 1, 1, MapRGB(t, a, b, (a + b) / 2));
  }
  Update(t, s.xpos, in.ytop, 1, in.height);
  // Moving one column per call and wrapping to xleft makes the spectrogram scroll.
  if (++s.xpos >= in.xleft + in.width) s.xpos = in.xleft;
}

}  // namespace

// Frees whichever parts exist and zeroes rdft_bits, so the next DrawSpectrum builds everything
// again.
void TAudioVisualisation::release_rdft() {
  if (rdft && ff::av_tx_uninit) ff::av_tx_uninit(&rdft);
  if (rdft_in && ff::av_free) ff::av_free(rdft_in);
  if (rdft_data && ff::av_free) ff::av_free(rdft_data);
  rdft = nullptr;
  rdft_fn = nullptr;
  rdft_in = nullptr;
  rdft_data = nullptr;
  rdft_bits = 0;
}

void update_sample_display(TAudioVisualisation& s, const int16_t* samples, int samples_size) {
  // samples_size is in bytes of 16-bit samples; the copy is split in two where it crosses the end
  // of the ring.
  int size = samples_size / 2;
  while (size > 0) {
    const int len = std::min(SAMPLE_ARRAY_SIZE - s.sample_array_index, size);
    std::memcpy(s.sample_array + s.sample_array_index, samples, len * sizeof(int16_t));
    samples += len;
    s.sample_array_index += len;
    if (s.sample_array_index >= SAMPLE_ARRAY_SIZE) s.sample_array_index = 0;
    size -= len;
  }
}

// Returns the smallest bits with 2^bits ≥ 2·height; height 300 gives 10, since 512 < 600 ≤ 1024.
int compute_rdft_bits(int height) {
  int bits = 1;
  while ((int64_t{1} << bits) < 2 * static_cast<int64_t>(height)) ++bits;
  return bits;
}

int audio_display_start(TAudioVisualisation& s, const TAudioDisplayInput& in) {
  // While paused, the previous start is reused, so the picture holds still.
  if (in.paused) return s.last_i_start;
  const int channels = Channels(in);
  const int64_t nb_freq = int64_t{1} << (compute_rdft_bits(in.height) - 1);
  const int64_t data_used = in.show_mode == SHOW_MODE_WAVES ? in.width : 2 * nb_freq;
  // The delay is in samples per channel: the unplayed bytes in the device buffer, minus what has
  // played since the callback (10 ms at 48000 Hz is 480), plus twice the window. It is never less
  // than one window, so the window ends before the newest sample.
  int64_t delay = in.audio_write_buf_size / (2 * channels);
  if (in.audio_callback_time != 0)
    delay -= (in.now - in.audio_callback_time) * in.audio_tgt_freq / 1000000;
  delay += 2 * data_used;
  if (delay < data_used) delay = data_used;

  int i_start = Wrap(s.sample_array_index - delay * channels);
  if (in.show_mode == SHOW_MODE_WAVES) {
    // Trigger point: the largest fall a - d among positions where b and c differ in sign.
    const int x = i_start;
    int best = 0;
    bool found = false;
    // Searches backwards over 1000 ring entries for a sign change, which keeps the trace steady
    // from frame to frame.
    for (int i = 0; i < 1000; i += channels) {
      const int idx = Wrap(static_cast<int64_t>(x) - i);
      const int a = s.sample_array[idx];
      const int b = s.sample_array[Wrap(static_cast<int64_t>(idx) + 4 * channels)];
      const int c = s.sample_array[Wrap(static_cast<int64_t>(idx) + 5 * channels)];
      const int d = s.sample_array[Wrap(static_cast<int64_t>(idx) + 9 * channels)];
      const int score = a - d;
      if ((b < 0) != (c < 0) && (!found || score > best)) {
        best = score;
        found = true;
        i_start = idx;
      }
    }
  }
  s.last_i_start = i_start;
  return i_start;
}

void video_audio_display(TAudioVisualisation& s, const TAudioDisplayInput& in,
                         const TAudioDisplayTarget& target) {
  // A display area with no width or height draws nothing.
  if (in.width <= 0 || in.height <= 0) return;
  const int rdft_bits = compute_rdft_bits(in.height);
  const int i_start = audio_display_start(s, in);
  if (in.show_mode == SHOW_MODE_WAVES)
    DrawWaves(s, in, target, i_start);
  else
    DrawSpectrum(s, in, target, i_start, rdft_bits);
}

}  // namespace quenlow
