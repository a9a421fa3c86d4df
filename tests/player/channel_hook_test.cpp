/*
 * Tests ApplyChannelChoice on interleaved 16-bit buffers. On two-channel buffers, left or right
 * copies that channel's sample into both slots of every frame, and stereo leaves the buffer as it
 * is. Buffers of other channel counts pass unchanged, and a byte count that ends inside a frame
 * leaves that trailing part alone.
 */
#include "player/channel_hook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quenlow;

namespace {
// The vector is taken by value, so each case edits its own copy; the byte count is two per sample.
std::vector<int16_t> Apply(TChannelChoice c, std::vector<int16_t> s, int channels) {
  ApplyChannelChoice(c, reinterpret_cast<uint8_t*>(s.data()), int(s.size() * 2), channels);
  return s;
}
}  // namespace

TEST(ChannelHook, ChoicesOnStereoAndOtherLayouts) {
  const std::vector<int16_t> stereo = {100, -7, 200, -8, 300, -9};
  struct Case {
    TChannelChoice choice;
    int channels;
    std::vector<int16_t> in, want;
  } cases[] = {
      // "left" plays the left channel on both speakers, "right" the right channel.
      {TChannelChoice::ccLeft, 2, stereo, {100, 100, 200, 200, 300, 300}},
      {TChannelChoice::ccRight, 2, stereo, {-7, -7, -8, -8, -9, -9}},
      {TChannelChoice::ccStereo, 2, stereo, stereo},
      // Only stereo buffers change.
      {TChannelChoice::ccLeft, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {TChannelChoice::ccRight, 6, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Apply(c.choice, c.in, c.channels), c.want)
        << "choice " << int(c.choice) << " channels " << c.channels;
}

TEST(ChannelHook, OddByteCountLeavesTheTrailingPartialFrame) {
  std::vector<int16_t> s = {5, 6, 7, 8};
  // 7 bytes: one whole frame (4 bytes) and a partial one.
  ApplyChannelChoice(TChannelChoice::ccLeft, reinterpret_cast<uint8_t*>(s.data()), 7, 2);
  // The first frame {5, 6} becomes {5, 5}, while bytes 4 to 6 of the partial frame keep 7 and 8.
  EXPECT_EQ(s, (std::vector<int16_t>{5, 5, 7, 8}));
}
