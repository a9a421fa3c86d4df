// The test media made by `mkfixtures` (src/tools/mkfixtures): what each file holds, and how a
// test reads the frame number back from a decoded picture. The generator includes this header
// too, so the numbers below are the single description both sides use.
//
// Where the files are: CTest runs `mkfixtures ${QUENLOW_FIXTURE_DIR}` as the test
// `fixtures_generate` (FIXTURES_SETUP media); a test that needs the media declares
// FIXTURES_REQUIRED media and reads the folder from the environment variable
// QUENLOW_FIXTURE_DIR (kFixtureDirEnv), which tests/fixtures sets for its tests.
//
// Picture (every video of the set, any size):
//   * rows 0..7, x 0..255: the frame number (0-based, in presentation order) as 16 blocks of
//     16x8 pixels, block i (x = 16*i .. 16*i+15) is bit i, LSB first: white (Y=235) for 1,
//     black (Y=16) for 0. Chroma there is neutral (128).
//   * rows 8..15 (and x >= 256 of rows 0..7): flat mid grey (Y=128, neutral chroma), so the
//     bits share their macroblocks with nothing that moves.
//   * below row 16: eight colour bars scrolling left by 2 px per frame, and a white 32x32
//     square moving diagonally (3 px right, 2 px down per frame, wrapping).
//   Read it back with DecodeFrameNumber(luma plane); it returns -1 when a block is not clearly
//   black or white.
//
// Sound: sine tones, 44100 Hz, 5 s (220500 samples per channel). Stereo files: 440 Hz in both
// channels, peak 0.5 left and 0.25 right. The 5.1 file: one tone per channel (kSurroundTones).
//
// Timestamps: picture n has presentation time n/25 s and every packet has a duration. The AAC
// encoder primes each stream with 1024 samples of silence (pts -1024). MP4/M4A trim them
// with an edit list, so pictures start at 0 there. Matroska cannot hold negative timestamps,
// so the muxer shifts the whole file by 1024/44100 s (23 ms, timestamps in ms): the priming
// frame starts at 0, the first picture at 0.023 s, subtitle events 23 ms after their nominal
// times, and the decoded sound starts with 1024 samples of silence. Compare times relative to
// the first picture, or allow kMaxStartShift.
//
// Size change (sizechange.mkv): frames 0..49 are 320x240, frames 50..124 are 480x270. Frame 50
// is a key frame (IDR) with its own SPS/PPS in band; the stream header (codec private data)
// describes the first size. No B-frames in that file.
//
// Odd size (odd_721x405.mkv): H.264 High 4:4:4 (yuv444p), since 4:2:0 cannot have odd sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlow::fixtures {

// Bump when the content of any file changes: the stamp file then no longer matches and the
// next run of mkfixtures makes the whole set again.
inline constexpr int kGeneratorVersion = 2;
inline constexpr const char* kStampFile = ".mkfixtures-stamp";
inline constexpr const char* kFixtureDirEnv = "QUENLOW_FIXTURE_DIR";

// ---- timing ------------------------------------------------------------------------------
inline constexpr int kFps = 25;
inline constexpr int kSeconds = 5;
inline constexpr int kFrames = kFps * kSeconds;  // 125
inline constexpr int kGopSize = 25;              // a key frame every second (frames 0, 25, ...)
inline constexpr int kSampleRate = 44100;
inline constexpr int kSamples = kSampleRate * kSeconds;  // 220500
inline constexpr int kAacPriming = 1024;  // samples
// Largest start time of the first picture (the Matroska shift, see above), seconds.
inline constexpr double kMaxStartShift = 0.025;

// ---- picture -----------------------------------------------------------------------------
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;
inline constexpr int kOddWidth = 721;
inline constexpr int kOddHeight = 405;
inline constexpr int kChangedWidth = 480;  // sizechange.mkv from kSizeChangeFrame on
inline constexpr int kChangedHeight = 270;
inline constexpr int kSizeChangeFrame = 50;

inline constexpr int kBits = 16;       // frame numbers 0..65535
inline constexpr int kBitWidth = 16;   // pixels per bit block
inline constexpr int kBitHeight = 8;   // rows of the bit blocks
inline constexpr int kBandHeight = 16; // rows reserved at the top (bits + grey band)
inline constexpr uint8_t kBitOne = 235;
inline constexpr uint8_t kBitZero = 16;
inline constexpr uint8_t kBandGrey = 128;

// Luma of pixel (x, y), y < kBitHeight, of the bit row for frame number n.
constexpr uint8_t BitRowLuma(int n, int x) {
  if (x >= kBits * kBitWidth) return kBandGrey;
  return ((n >> (x / kBitWidth)) & 1) ? kBitOne : kBitZero;
}

// The frame number drawn in a decoded luma plane (8-bit, any linesize), or -1 when the
// picture is too small or a block is neither clearly black nor clearly white. Each block is
// read as the mean of its inner 8x4 pixels (4 px and 2 rows in from its edges).
inline int DecodeFrameNumber(const uint8_t* luma, ptrdiff_t linesize, int width, int height) {
  if (!luma || width < kBits * kBitWidth || height < kBitHeight) return -1;
  int n = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    int sum = 0;
    for (int y = 2; y < 6; ++y)
      for (int x = bit * kBitWidth + 4; x < bit * kBitWidth + 12; ++x) sum += luma[y * linesize + x];
    const int mean = sum / 32;
    if (mean >= 176) {
      n |= 1 << bit;
    } else if (mean > 80) {
      return -1;
    }
  }
  return n;
}

// ---- sound -------------------------------------------------------------------------------
inline constexpr double kToneHz = 440.0;
inline constexpr double kLeftPeak = 0.5;
inline constexpr double kRightPeak = 0.25;

// 5.1 (FFmpeg's "5.1", AAC channel configuration 6: FL FR FC LFE BL BR; Matroska stores only
// the channel count, so map by the decoded frames' channel layout): one tone per channel, peak
// 0.3. Read them back e.g. by counting zero crossings: a tone of f Hz crosses 2*f times a
// second.
struct ChannelTone {
  const char* Name;  // av_channel_name() of the channel
  double Hz;
};
inline constexpr ChannelTone kSurroundTones[6] = {
    {"FL", 300.0}, {"FR", 400.0}, {"FC", 500.0}, {"LFE", 60.0}, {"BL", 700.0}, {"BR", 800.0}};
inline constexpr double kSurroundPeak = 0.3;

// ---- subtitles (sub_dvdsub.mkv) ----------------------------------------------------------
// Three bitmap events. Event i (0-based) is a kSubWidth x kSubHeight bitmap at (kSubX, kSubY)
// of the 320x240 picture: an opaque white box with a black 2 px border holding i+1 black
// vertical bars (8 px wide, 8 px apart, the first 16 px in, rows 6..33); palette given to the
// encoder: 0 transparent, 1 white, 2 black. So the middle row (y = 20) crosses i+3 black runs.
// Each event is one packet: pts = StartMs, duration = EndMs - StartMs; decoded
// end_display_time = EndMs - StartMs.
struct SubEvent {
  int StartMs;
  int EndMs;
};
inline constexpr SubEvent kSubEvents[3] = {{500, 1500}, {2000, 3000}, {3500, 4500}};
inline constexpr int kSubX = 60;
inline constexpr int kSubY = 180;
inline constexpr int kSubWidth = 200;
inline constexpr int kSubHeight = 40;

// ---- text subtitles (sub_text.mkv, ext_sub.mkv with ext_sub.srt) ------------------------
// sub_text.mkv: h264 + aac + a second aac track (the same sound) + a SubRip track (language
// "chi", title "Chinese") + an ASS track (language "eng"). Each text track holds three events
// at the times of kSubEvents with the lines of kTextSubLines: SubRip in the decoders' default
// style at the bottom, ASS in a 24 pt style at the top (\an8), its third line with karaoke
// timing (\k). Stream order: video 0, sound 1 and 2, SubRip 3, ASS 4.
// ext_sub.mkv: h264 only (first picture at 0), and beside it ext_sub.srt: the same three
// events of kTextSubLines as SubRip text in GBK with CR LF line ends.
inline constexpr const char* kTextSubLines[3] = {"字幕一 One", "第二句 Two", "三 Three"};

// ---- the files ---------------------------------------------------------------------------
inline constexpr const char* kAvH264AacMp4 = "av_h264_aac.mp4";  // h264 + aac
inline constexpr const char* kAvH264AacMkv = "av_h264_aac.mkv";  // h264 + aac
inline constexpr const char* kAvMpeg4Mp2Mkv = "av_mpeg4_mp2.mkv";  // mpeg4 + mp2
inline constexpr const char* kAudioPcmWav = "audio_pcm.wav";     // pcm_s16le
inline constexpr const char* kAudioFlac = "audio_flac.flac";     // flac (s16)
inline constexpr const char* kAudioAacM4a = "audio_aac.m4a";     // aac
inline constexpr const char* kSubDvdsubMkv = "sub_dvdsub.mkv";   // h264 + aac + dvd_subtitle
inline constexpr const char* kOddMkv = "odd_721x405.mkv";        // h264 (yuv444p) + aac
inline constexpr const char* kSizeChangeMkv = "sizechange.mkv";  // h264 + aac
inline constexpr const char* kSurroundMkv = "surround_51.mkv";   // h264 + aac 5.1
inline constexpr const char* kSubTextMkv = "sub_text.mkv";  // h264 + 2 aac + subrip + ass
inline constexpr const char* kExtSubMkv = "ext_sub.mkv";    // h264
inline constexpr const char* kExtSubSrt = "ext_sub.srt";    // SubRip text in GBK
// One key frame (frame 0) for the whole 5 s, as a plain file and as MPEG-TS: a seek anywhere
// decodes from the start (no B-frames in these, so any packet order is the display order).
inline constexpr const char* kOneKeyMp4 = "one_key.mp4";         // h264 + aac
inline constexpr const char* kOneKeyTs = "one_key.ts";           // h264 + aac, MPEG-TS
// The stream's display matrix turns the 320x240 picture 90 degrees clockwise: shown upright it
// is 240x320, the frame-number bits down its right edge.
inline constexpr const char* kRotated90Mp4 = "rotated_90.mp4";   // h264 + aac
inline constexpr int kRotation = 90;

// Colour cards: still pictures of the 75% colour bars over the top half, pure black (left) and
// pure white (right) below, in each range and matrix a stream may declare. Space is the
// AVColorSpace written (2: unspecified, which means BT.601 below 720 lines, BT.709 from 720 on);
// Full is the full (JPEG) range. Not in kAllFiles (2 s of pictures, no sound).
struct TColourCard {
  const char* Name;
  int Width, Height;
  bool Full;
  int Space;
  bool Bt709;  // the matrix the stream means
};
inline constexpr TColourCard kColourCards[] = {
    {"card_sd_limited.mp4", 320, 240, false, 5, false},   // BT.470BG
    {"card_hd_limited.mp4", 1280, 720, false, 2, true},   // unspecified
    {"card_sd_full.mp4", 320, 240, true, 2, false},       // unspecified
    {"card_hd_full.mp4", 1280, 720, true, 1, true},       // BT.709
};
inline constexpr int kColourCardFrames = 50;
// The RGB of the card at (AX, AY) of a AWidth x AHeight card.
inline void ColourCardRGB(int AX, int AY, int AWidth, int AHeight, int ARGB[3]) {
  static constexpr int kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
  const int* c = kBars[AX * 8 / AWidth];
  static constexpr int kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
  if (AY >= AHeight / 2) c = AX < AWidth / 2 ? kBlack : kWhite;
  for (int i = 0; i < 3; i++) ARGB[i] = c[i];
}

inline constexpr const char* kAllFiles[] = {kAvH264AacMp4, kAvH264AacMkv, kAvMpeg4Mp2Mkv,
                                            kAudioPcmWav,  kAudioFlac,    kAudioAacM4a,
                                            kSubDvdsubMkv, kOddMkv,       kSizeChangeMkv,
                                            kSurroundMkv,  kSubTextMkv,   kExtSubMkv,
                                            kOneKeyMp4,    kOneKeyTs,     kRotated90Mp4};
// Files whose timestamps do not start at zero, as broadcast recordings and cameras write them:
// the same pictures and sound as av_h264_aac.mp4 (the MPEG-PS file: MPEG-2 video and MP2
// sound), with every timestamp moved by kOffsetStart seconds. In wrap.ts the 33-bit MPEG
// clock (kMpegClockWrap seconds) wraps kWrapAfter seconds into the file. Not in kAllFiles
// (their start is not 0); the fixture tests check them on their own.
inline constexpr const char* kStart3600Ts = "start_3600.ts";  // h264 + aac, MPEG-TS
inline constexpr const char* kStart3600Ps = "start_3600.mpg"; // mpeg2video + mp2, MPEG-PS
inline constexpr const char* kWrapTs = "wrap.ts";             // h264 + aac, MPEG-TS
inline constexpr double kMpegClockWrap = 8589934592.0 / 90000;  // 2^33 ticks of 90 kHz
inline constexpr double kWrapAfter = 2.0;
struct OffsetFile {
  const char* Name;
  double Start;  // seconds, the first timestamp as written (before any wrap)
};
inline constexpr OffsetFile kOffsetFiles[] = {
    {kStart3600Ts, 3600.0}, {kStart3600Ps, 3600.0}, {kWrapTs, kMpegClockWrap - kWrapAfter}};

// Files of the set that are not media.
inline constexpr const char* kPlainFiles[] = {kExtSubSrt};

// A small clip made by the --clip option (CTest: fixtures_clip, also FIXTURES_SETUP media):
// `mkfixtures --clip DIR/clip_640x360.mkv --size 640x360 --seconds 2`, H.264 + AAC, 50
// pictures with the same frame-number bits.
inline constexpr const char* kSmallClip = "clip_640x360.mkv";
inline constexpr int kSmallClipWidth = 640;
inline constexpr int kSmallClipHeight = 360;
inline constexpr int kSmallClipSeconds = 2;
// Larger than the test screen (tests/fixtures/CMakeLists.txt makes it).
inline constexpr const char* kLargeClip = "clip_1920x1080.mkv";
inline constexpr int kLargeClipWidth = 1920;
inline constexpr int kLargeClipHeight = 1080;
// 80 seconds at 5 pictures a second (tests/fixtures/CMakeLists.txt makes it).
inline constexpr const char* kLongClip = "clip_160x120.mkv";
inline constexpr int kLongClipSeconds = 80;
// 4 seconds, 320x240, a textured pan in x264's "medium" preset (3 B-frames that may be
// references, 3 reference pictures, one key frame) at 300 kb/s (tests/fixtures/CMakeLists.txt).
inline constexpr const char* kMediumClip = "clip_320x240_medium.mkv";

}  // namespace quenlow::fixtures
