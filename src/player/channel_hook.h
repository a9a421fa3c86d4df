// The sound-channel choice applied to each audio buffer through the player's audio hook.
#pragma once

#include <cstdint>

namespace quenlow {

enum class TChannelChoice { ccStereo, ccLeft, ccRight };

// ASample: interleaved signed 16-bit samples, ASize bytes, AChannels channels. Only stereo is
// changed: "left" plays the LEFT channel on both speakers, "right" the RIGHT channel.
void ApplyChannelChoice(TChannelChoice AChoice, uint8_t* ASample, int ASize, int AChannels);

}  // namespace quenlow
