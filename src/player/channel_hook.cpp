/*
 * Overwrites one channel of each interleaved stereo frame with the other, in place.
 */
#include "player/channel_hook.h"

#include <cstring>

namespace quenlow {

void ApplyChannelChoice(TChannelChoice AChoice, uint8_t* ASample, int ASize, int AChannels) {
  if (AChoice == TChannelChoice::ccStereo || AChannels != 2 || !ASample) return;
  const int frames = (ASize / 2) / AChannels;
  for (int i = 0; i < frames; i++) {
    // Frames are four bytes, left first; a trailing partial frame stays untouched.
    uint8_t* left = ASample + i * 4;
    uint8_t* right = left + 2;
    if (AChoice == TChannelChoice::ccLeft)
      memcpy(right, left, 2);
    else
      memcpy(left, right, 2);
  }
}

}  // namespace quenlow
