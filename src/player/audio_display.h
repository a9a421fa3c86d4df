// The audio picture shown in place of video: an oscilloscope of the last output samples
// (SHOW_MODE_WAVES) or a scrolling spectrogram (SHOW_MODE_RDFT), drawn into an abstract target.
//
// TAudioVisualisation holds the visualisation fields of a playback: the audio callback feeds
// sample_array through update_sample_display, the event-loop thread draws with
// video_audio_display. The spectrogram transforms through the bound av_tx_* entry points (a real-to-complex transform).
#pragma once

#include <cstdint>
#include <functional>

#include "mediart/ffheaders.h"

namespace quenlow {

inline constexpr int SAMPLE_ARRAY_SIZE = 131072;

// The playback's show modes (the component's TShowMode twins).
inline constexpr int SHOW_MODE_NONE = -1;
inline constexpr int SHOW_MODE_VIDEO = 0;
inline constexpr int SHOW_MODE_WAVES = 1;
inline constexpr int SHOW_MODE_RDFT = 2;
inline constexpr int SHOW_MODE_NB = 3;

struct TAudioVisualisation {
  int16_t sample_array[SAMPLE_ARRAY_SIZE] = {};
  int sample_array_index = 0;
  int last_i_start = 0;  // start index of the last drawing
  AVTXContext* rdft = nullptr;
  av_tx_fn rdft_fn = nullptr;
  int rdft_bits = 0;
  float* rdft_in = nullptr;           // 2 channels of 2 * nb_freq samples
  AVComplexFloat* rdft_data = nullptr;  // 2 channels of nb_freq + 1 bins, 2 * nb_freq apart
  int xpos = 0;  // next spectrogram column

  TAudioVisualisation() = default;
  TAudioVisualisation(const TAudioVisualisation&) = delete;
  TAudioVisualisation& operator=(const TAudioVisualisation&) = delete;
  ~TAudioVisualisation() { release_rdft(); }
  // Ends the transform and frees its buffer (when the audio stream is closed).
  void release_rdft();
};

// Copies samples_size / 2 16-bit samples into the ring at sample_array_index, wrapping at
// SAMPLE_ARRAY_SIZE.
void update_sample_display(TAudioVisualisation& s, const int16_t* samples, int samples_size);

// Everything video_audio_display reads from the playback besides the visualisation fields.
struct TAudioDisplayInput {
  int show_mode = SHOW_MODE_RDFT;  // SHOW_MODE_WAVES draws waves, anything else the spectrogram
  int xleft = 0, ytop = 0, width = 0, height = 0;  // the display area
  int audio_tgt_channels = 0;                      // 0 is taken as 1
  int audio_tgt_freq = 0;
  int audio_write_buf_size = 0;  // bytes of the last callback's buffer not yet written
  bool paused = false;
  int64_t audio_callback_time = 0;  // av_gettime() of the last audio callback; 0: none ran
  int64_t now = 0;                  // av_gettime() now
};

// Where the picture goes. Colours are what map_rgb returns (when map_rgb is empty:
// r << 16 | g << 8 | b).
struct TAudioDisplayTarget {
  std::function<void(int x, int y, int w, int h, uint32_t color)> fill_rectangle;
  std::function<uint32_t(uint8_t r, uint8_t g, uint8_t b)> map_rgb;
  std::function<void(int x, int y, int w, int h)> update_rect;
};

// The smallest bits >= 1 with 2^bits >= 2 * height.
int compute_rdft_bits(int height);

// Step 2 of the drawing: the index into sample_array where the drawing starts (the stored
// last_i_start while paused; in waves mode a trigger point looked for), stored in
// last_i_start and returned.
int audio_display_start(TAudioVisualisation& s, const TAudioDisplayInput& in);

// Draws the waves, or one spectrogram column at xpos.
void video_audio_display(TAudioVisualisation& s, const TAudioDisplayInput& in,
                         const TAudioDisplayTarget& target);

}  // namespace quenlow
