// Calls through the bound entry points: the pointer types match the libraries (a round trip
// through muxer, demuxer, encoder and decoder; resampling; scaling; a filter graph), and the
// replacements of the libraries' macros work over them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mediart/ff_stubs.h"
#include "mediart/ffcompat.h"
#include "mediart/ffload.h"
#include "mediart_test_util.h"

using namespace quenlow;

namespace {

// Every test of this fixture loads CPlayerLibraries first; a failure stops the test with the
// loader's last error message.
class BindingsTest : public mtest::LoaderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFLoader().Load(CPlayerLibraries)) << FFLoader().LastErrMsg();
  }
};

// Deterministic non-silent samples in -15000..14999: i=0 gives -15000 and i=1 gives 379-15000 =
// -14621, so a lossy or shifted round trip would show.
std::vector<int16_t> Tone(int n) {
  std::vector<int16_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>((i * 379) % 30000 - 15000);
  return v;
}

// Writes samples (mono, 8 kHz, s16) as a WAVE file in frames of 800 samples.
void WriteWave(const std::string& file, const std::vector<int16_t>& samples) {
  // ASSERT failures here only return from this helper, and the calling test then goes on to
  // compare whatever was written.
  const AVCodec* codec = ff::avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  ASSERT_NE(codec, nullptr);
  AVFormatContext* oc = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&oc, nullptr, "wav", file.c_str()), 0);
  AVStream* st = ff::avformat_new_stream(oc, nullptr);
  AVCodecContext* enc = ff::avcodec_alloc_context3(codec);
  enc->sample_fmt = AV_SAMPLE_FMT_S16;
  enc->sample_rate = 8000;
  ff::av_channel_layout_default(&enc->ch_layout, 1);
  enc->time_base = AVRational{1, 8000};
  ASSERT_EQ(ff::avcodec_open2(enc, codec, nullptr), 0);
  ASSERT_GE(ff::avcodec_parameters_from_context(st->codecpar, enc), 0);
  st->time_base = enc->time_base;
  ASSERT_GE(ff::avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(ff::avformat_write_header(oc, nullptr), 0);

  AVPacket* pkt = ff::av_packet_alloc();
  auto drain = [&] {
    while (ff::avcodec_receive_packet(enc, pkt) == 0) {
      ff::av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      ASSERT_EQ(ff::av_interleaved_write_frame(oc, pkt), 0);
    }
  };
  const int kFrame = 800;
  // Each frame copies a full 800 samples, so samples.size() must be a multiple of 800; Tone(1600)
  // gives two frames with pts 0 and 800 in the 1/8000 time base.
  for (size_t at = 0; at < samples.size(); at += kFrame) {
    AVFrame* frame = ff::av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = 8000;
    ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    frame->nb_samples = kFrame;
    ASSERT_EQ(ff::av_frame_get_buffer(frame, 0), 0);
    std::memcpy(frame->data[0], samples.data() + at, kFrame * sizeof(int16_t));
    frame->pts = static_cast<int64_t>(at);
    ASSERT_EQ(ff::avcodec_send_frame(enc, frame), 0);
    ff::av_frame_free(&frame);
    drain();
  }
  // A null frame puts the encoder into flush mode, and the final drain collects any packets it
  // still holds before the trailer.
  ASSERT_EQ(ff::avcodec_send_frame(enc, nullptr), 0);
  drain();
  ASSERT_EQ(ff::av_write_trailer(oc), 0);
  ff::av_packet_free(&pkt);
  ff::avcodec_free_context(&enc);
  ff::avio_closep(&oc->pb);
  ff::avformat_free_context(oc);
}

// Demuxes and decodes the file's audio stream.
void ReadWave(const std::string& file, std::vector<int16_t>& out) {
  // Opens the file, takes the best audio stream and checks that its parameters match what
  // WriteWave produced, then decodes every packet of that stream.
  AVFormatContext* ic = nullptr;
  ASSERT_EQ(ff::avformat_open_input(&ic, file.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
  const AVCodec* codec = nullptr;
  const int idx = ff::av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  ASSERT_GE(idx, 0);
  const AVCodecParameters* par = ic->streams[idx]->codecpar;
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(par->sample_rate, 8000);
  EXPECT_EQ(par->ch_layout.nb_channels, 1);
  AVCodecContext* dec = ff::avcodec_alloc_context3(codec);
  ASSERT_GE(ff::avcodec_parameters_to_context(dec, par), 0);
  ASSERT_EQ(ff::avcodec_open2(dec, codec, nullptr), 0);
  AVPacket* pkt = ff::av_packet_alloc();
  AVFrame* frame = ff::av_frame_alloc();
  auto drain = [&] {
    while (ff::avcodec_receive_frame(dec, frame) == 0) {
      const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
      out.insert(out.end(), s, s + frame->nb_samples);
      ff::av_frame_unref(frame);
    }
  };
  // Packets of other streams are only unreferenced; drain runs after each packet so that decoded
  // frames do not pile up.
  while (ff::av_read_frame(ic, pkt) == 0) {
    if (pkt->stream_index == idx) {
      ASSERT_EQ(ff::avcodec_send_packet(dec, pkt), 0);
    }
    ff::av_packet_unref(pkt);
    drain();
  }
  // A null packet flushes the decoder so the last frames reach out.
  ff::avcodec_send_packet(dec, nullptr);
  drain();
  ff::av_frame_free(&frame);
  ff::av_packet_free(&pkt);
  ff::avcodec_free_context(&dec);
  ff::avformat_close_input(&ic);
  // avformat_close_input sets the pointer to null, which shows that the bound function got the
  // caller's pointer itself.
  EXPECT_EQ(ic, nullptr);
}

}  // namespace

// PCM s16 is lossless, so the decoded samples must equal the written ones exactly.
TEST_F(BindingsTest, MuxesEncodesDemuxesAndDecodesARoundTrip) {
  mtest::TempDir dir;
  const std::string file = dir / "tone.wav";
  const std::vector<int16_t> samples = Tone(1600);
  WriteWave(file, samples);
  std::vector<int16_t> back;
  ReadWave(file, back);
  EXPECT_EQ(back, samples);
}

// Converts 4 mono s16 samples to interleaved stereo float at the same rate; the second swr_convert
// with null input flushes samples still buffered.
TEST_F(BindingsTest, ResamplesMonoS16ToStereoFloat) {
  SwrContext* swr = nullptr;
  AVChannelLayout mono, stereo;
  ff::av_channel_layout_default(&mono, 1);
  ff::av_channel_layout_default(&stereo, 2);
  ASSERT_EQ(ff::swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, 8000, &mono,
                                    AV_SAMPLE_FMT_S16, 8000, 0, nullptr),
            0);
  ASSERT_EQ(ff::swr_init(swr), 0);
  const int16_t in[4] = {0, 16384, -16384, 8192};
  float out[8] = {};
  const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in)};
  uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out)};
  int got = ff::swr_convert(swr, outPlanes, 4, inPlanes, 4);
  got += ff::swr_convert(swr, outPlanes, 4 - got, nullptr, 0);
  ASSERT_EQ(got, 4);
  // A mono channel goes to both sides; the mixing matrix may scale it by a common factor.
  const float gain = out[2] / 0.5f;
  EXPECT_GT(gain, 0.5f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(out[2 * i], gain * in[i] / 32768.0f, 1e-3) << i;
    EXPECT_FLOAT_EQ(out[2 * i], out[2 * i + 1]) << i;
  }
  ff::swr_free(&swr);
  EXPECT_EQ(swr, nullptr);
}

// The format name round-trips through the descriptor; then a 4x4 white RGB24 image is scaled to
// yuv420p with strides 12 (4 × 3 bytes), 4 and 2 for the half-width chroma planes.
TEST_F(BindingsTest, ScalesWhiteRgbToStudioRangeLuma) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AV_PIX_FMT_YUV420P);
  ASSERT_NE(desc, nullptr);
  EXPECT_STREQ(desc->name, "yuv420p");
  EXPECT_EQ(ff::av_get_pix_fmt(desc->name), AV_PIX_FMT_YUV420P);

  SwsContext* sws = ff::sws_getContext(4, 4, AV_PIX_FMT_RGB24, 4, 4, AV_PIX_FMT_YUV420P,
                                       SWS_POINT, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  std::vector<uint8_t> rgb(4 * 4 * 3, 255);
  uint8_t y[16], u[4], v[4];
  const uint8_t* src[1] = {rgb.data()};
  const int srcStride[1] = {12};
  uint8_t* dst[3] = {y, u, v};
  const int dstStride[3] = {4, 2, 2};
  EXPECT_EQ(ff::sws_scale(sws, src, srcStride, 0, 4, dst, dstStride), 4);
  // White maps to about 235, the top of the limited luma range, rather than 255.
  for (uint8_t luma : y) EXPECT_NEAR(luma, 235, 1);
  ff::sws_freeContext(sws);
}

// A buffer source for 4x2 gray frames feeds "negate" into a sink limited to GRAY8, so a pixel of
// 10 should come out as 255 - 10 = 245.
TEST_F(BindingsTest, FilterGraphWithBufferSourceAndSinkNegatesAFrame) {
  AVFilterGraph* graph = ff::avfilter_graph_alloc();
  AVFilterContext *src = nullptr, *sink = nullptr;
  ASSERT_GE(ff::avfilter_graph_create_filter(
                &src, ff::avfilter_get_by_name("buffer"), "in",
                "video_size=4x2:pix_fmt=gray:time_base=1/25:pixel_aspect=1/1", nullptr, graph),
            0);
  const AVPixelFormat fmts[] = {AV_PIX_FMT_GRAY8, AV_PIX_FMT_NONE};
  ASSERT_GE(ffcompat::CreatePictureSink(graph, "out", fmts, &sink), 0);

  // outputs describes the source's free output labelled "in" and inputs the sink's free input
  // labelled "out"; parsing links the unlabelled ends of "negate" to them.
  AVFilterInOut* outputs = ff::avfilter_inout_alloc();
  AVFilterInOut* inputs = ff::avfilter_inout_alloc();
  outputs->name = ff::av_strdup("in");
  outputs->filter_ctx = src;
  inputs->name = ff::av_strdup("out");
  inputs->filter_ctx = sink;
  ASSERT_GE(ff::avfilter_graph_parse_ptr(graph, "negate", &inputs, &outputs, nullptr), 0);
  ASSERT_GE(ff::avfilter_graph_config(graph, nullptr), 0);
  ff::avfilter_inout_free(&inputs);
  ff::avfilter_inout_free(&outputs);
  EXPECT_EQ(ff::av_buffersink_get_w(sink), 4);
  EXPECT_EQ(ff::av_buffersink_get_format(sink), AV_PIX_FMT_GRAY8);

  AVFrame* in = ff::av_frame_alloc();
  in->format = AV_PIX_FMT_GRAY8;
  in->width = 4;
  in->height = 2;
  in->pts = 0;
  ASSERT_EQ(ff::av_frame_get_buffer(in, 0), 0);
  for (int row = 0; row < 2; ++row) std::memset(in->data[0] + row * in->linesize[0], 10, 4);
  ASSERT_GE(ff::av_buffersrc_add_frame(src, in), 0);
  // A null frame marks the end of input, so the graph can pass the frame through to the sink.
  ASSERT_GE(ff::av_buffersrc_add_frame(src, nullptr), 0);
  AVFrame* out = ff::av_frame_alloc();
  ASSERT_GE(ff::av_buffersink_get_frame(sink, out), 0);
  EXPECT_EQ(out->data[0][0], 245);
  // The last pixel of the second row is found through linesize, since rows may be padded beyond
  // the 4 pixels.
  EXPECT_EQ(out->data[0][out->linesize[0] + 3], 245);
  ff::av_frame_free(&out);
  ff::av_frame_free(&in);
  ff::avfilter_graph_free(&graph);
  EXPECT_EQ(graph, nullptr);
}

// AvioTell reports the write position in a dynamic buffer, 10 and then 11, and closing the buffer
// returns its 11 bytes; the error and time texts follow the library's macros, for example 3 × 1/4
// = 0.75.
TEST_F(BindingsTest, MacroReplacements) {
  AVIOContext* pb = nullptr;
  ASSERT_EQ(ff::avio_open_dyn_buf(&pb), 0);
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ff::avio_write(pb, bytes, sizeof bytes);
  EXPECT_EQ(AvioTell(pb), 10);
  ff::avio_w8(pb, 11);
  EXPECT_EQ(AvioTell(pb), 11);
  uint8_t* data = nullptr;
  EXPECT_EQ(ff::avio_close_dyn_buf(pb, &data), 11);
  ff::av_free(data);

  const std::pair<int, const char*> errors[] = {
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR_EOF, "End of file"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
  };
  for (const auto& [code, text] : errors) EXPECT_EQ(AvErr2Str(code), text) << code;

  EXPECT_EQ(AvTs2Str(AV_NOPTS_VALUE), "NOPTS");
  EXPECT_EQ(AvTs2Str(-42), "-42");
  EXPECT_EQ(AvTs2TimeStr(3, AVRational{1, 4}), "0.75");
}

// my_snprintf returns 6, the length the number needs, while the 4-byte buffer holds "123" and its
// terminator.
TEST_F(BindingsTest, CLibraryFunctionsKeepGlibcBehaviour) {
  char buf[4];
  // The length the text needs, not a negative value, when it does not fit.
  EXPECT_EQ(ff::my_snprintf(buf, sizeof buf, "%d", 123456), 6);
  EXPECT_STREQ(buf, "123");
  int a = 0, b = 0;
  EXPECT_EQ(ff::my_sscanf("12:34", "%d:%d", &a, &b), 2);
  EXPECT_EQ(a * 100 + b, 1234);
  const char* text = "a:b:c";
  EXPECT_STREQ(ff::my_strrchr(text, ':'), ":c");
  EXPECT_EQ(ff::my_strtol("ff", nullptr, 16), 255);
}

// Before any binding, av_strerror is null and AvErr2Str gives its own fallback text; the test then
// exercises LoadVariable and FixupStub directly against libc.
TEST(BindingPrimitivesTest, ErrorTextsBeforeAndWithoutBinding) {
  ASSERT_EQ(ff::av_strerror, nullptr);
  EXPECT_EQ(AvErr2Str(-2), "Error number -2 occurred");

  void* libc = dlopen("libc.so.6", RTLD_NOW);
  ASSERT_NE(libc, nullptr);
  char** env = nullptr;
  LoadVariable("libc.so.6", libc, "environ", env);
  EXPECT_NE(env, nullptr);
  try {
    int* missing = nullptr;
    LoadVariable("libc.so.6", libc, "no_such_variable", missing);
    FAIL() << "no error";
  } catch (const EFFLoadError& e) {
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the expected prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Load variable no_such_variable@libc.so.6 error: ", 0), 0u)
        << e.what();
  }
  int (*silent)(const char*) = &atoi;  // set, to see it cleared
  // With the last argument true, a missing function clears the pointer instead of throwing, since
  // an exception here would fail the test.
  FixupStub("libc.so.6", libc, "no_such_function", silent, true);
  EXPECT_EQ(silent, nullptr);
  dlclose(libc);
}

// ElfNeeded lists the libraries an ELF file needs: libavformat must need libavcodec of the
// matching major version, while a junk file and a missing file give an empty list.
TEST(BindingPrimitivesTest, ReadsTheNeededListOfAnElfFile) {
  const std::string avformat = std::string(QUENLOW_SYSTEM_LIBDIR) + "/libavformat.so." +
                               std::to_string(LIBAVFORMAT_VERSION_MAJOR);
  const auto needed = ElfNeeded(avformat);
  EXPECT_NE(std::find(needed.begin(), needed.end(),
                      "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)),
            needed.end());
  mtest::TempDir dir;
  mtest::WriteText(dir / "junk", "\x7f" "ELF junk");
  EXPECT_TRUE(ElfNeeded(dir / "junk").empty());
  EXPECT_TRUE(ElfNeeded(dir / "absent").empty());
}
