// Option routing over the three stores, stream specifiers and the per-stream codec options.
#include <memory>

#include "media_env.h"
#include "mediart/ff_stubs.h"
#include "mediart/ffoptions.h"

namespace {

using quenlow::TFFOptions;

std::string DictGet(AVDictionary* d, const char* key) {
  const AVDictionaryEntry* e = ff::av_dict_get(d, key, nullptr, 0);
  return e ? e->value : "<none>";
}

// With an empty key and AV_DICT_IGNORE_SUFFIX every key matches, and passing the previous entry
// moves on to the next one, so this walks all entries in order. For example, {b:v=1000,
// threads:v=2} gives "b:v=1000;threads:v=2", and an empty or null dictionary gives "".
std::string DictText(AVDictionary* d) {
  std::string out;
  const AVDictionaryEntry* t = nullptr;
  while ((t = ff::av_dict_get(d, "", t, AV_DICT_IGNORE_SUFFIX)))
    out += std::string(out.empty() ? "" : ";") + t->key + "=" + t->value;
  return out;
}

// Frees the dictionary that filter_codec_opts returns when the scope ends, even after a failed
// EXPECT in the loop.
struct DictOwner {
  AVDictionary* d = nullptr;
  ~DictOwner() { ff::av_dict_free(&d); }
};

// An open-file stand-in: streams 0 video, 1 audio, 2 audio, 3 subtitle; program 5 holds streams
// 1 and 3, program 7 holds stream 2. An output context selects encoding options.
class FormatFixture {
 public:
  // An output context makes filter_codec_opts keep encoding options such as "b". An input context
  // drops them, as the cases in StreamSpecifiedCodecOptionReachesOnlyItsStreams expect.
  explicit FormatFixture(bool AOutput = false) {
    if (AOutput)
      ff::avformat_alloc_output_context2(&ctx_, nullptr, "matroska", nullptr);
    else
      ctx_ = ff::avformat_alloc_context();
    const std::pair<AVMediaType, AVCodecID> streams[] = {
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE},
        {AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP}};
    // Stream indexes follow this array's order. The per-stream strings in the specifier tests are
    // indexed the same way.
    for (const auto& [type, id] : streams) {
      AVStream* st = ff::avformat_new_stream(ctx_, nullptr);
      st->codecpar->codec_type = type;
      st->codecpar->codec_id = id;
    }
    // With these programs, "p:5:1" means the second stream of program 5, which is stream 3.
    ff::av_new_program(ctx_, 5);
    ff::av_program_add_stream_index(ctx_, 5, 1);
    ff::av_program_add_stream_index(ctx_, 5, 3);
    ff::av_new_program(ctx_, 7);
    ff::av_program_add_stream_index(ctx_, 7, 2);
  }
  ~FormatFixture() { ff::avformat_free_context(ctx_); }
  AVFormatContext* ctx() { return ctx_; }
  AVStream* st(int i) { return ctx_->streams[i]; }

 private:
  AVFormatContext* ctx_ = nullptr;
};

// Each test starts from stores freshly set up with bicubic scaler flags, and TearDown frees them,
// so options set in one test never reach another.
class Options : public ::testing::Test {
 protected:
  void SetUp() override { quenlow::InitOptions(opts, SWS_BICUBIC); }
  void TearDown() override { quenlow::FreeOptions(opts); }
  TFFOptions opts;
};

TEST_F(Options, InitAndFreeLeaveCleanStores) {
  ASSERT_NE(opts.sws_opts, nullptr);
  ASSERT_EQ(quenlow::DefaultOption(opts, "probesize", "4096"), 0);
  // Calling InitOptions again on stores that hold an option empties the format store and applies
  // the new scaler flag.
  quenlow::InitOptions(opts, SWS_BILINEAR);
  EXPECT_EQ(opts.format_opts, nullptr);
  int64_t flags = 0;
  ASSERT_EQ(ff::av_opt_get_int(opts.sws_opts, "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, SWS_BILINEAR);
  quenlow::FreeOptions(opts);
  EXPECT_EQ(opts.sws_opts, nullptr);
  EXPECT_EQ(opts.codec_opts, nullptr);
}

TEST_F(Options, StreamSpecifiedCodecOptionReachesOnlyItsStreams) {
  // The key is stored with its specifier; only filter_codec_opts splits it off.
  ASSERT_EQ(quenlow::DefaultOption(opts, "b:v", "1000"), 0);
  EXPECT_EQ(DictText(opts.codec_opts), "b:v=1000");
  EXPECT_EQ(DictText(opts.format_opts), "");
  ASSERT_EQ(quenlow::DefaultOption(opts, "threads:v", "2"), 0);
  // No option itself; without its type letter: "threads" for audio streams only.
  ASSERT_EQ(quenlow::DefaultOption(opts, "athreads", "4"), 0);
  EXPECT_EQ(DictText(opts.codec_opts), "b:v=1000;threads:v=2;athreads=4");

  const AVCodec* vdec = ff::avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  const AVCodec* adec = ff::avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE);
  ASSERT_TRUE(vdec && adec);
  struct Case {
    bool output;
    const char* video;
    const char* audio;
  };
  // The bit rate is an encoding option: reading a file, only the thread counts apply.
  const Case cases[] = {{true, "b=1000;threads=2", "threads=4"},
                        {false, "threads=2", "threads=4"}};
  // Stream 0 keeps "b" and "threads" from "b:v" and "threads:v". Stream 1, an audio stream,
  // matches neither, and "athreads" becomes "threads=4" for it.
  for (const Case& c : cases) {
    FormatFixture f(c.output);
    DictOwner video{quenlow::filter_codec_opts(opts.codec_opts, vdec, f.ctx(), f.st(0))};
    DictOwner audio{quenlow::filter_codec_opts(opts.codec_opts, adec, f.ctx(), f.st(1))};
    EXPECT_EQ(DictText(video.d), c.video) << (c.output ? "output" : "input");
    EXPECT_EQ(DictText(audio.d), c.audio) << (c.output ? "output" : "input");
  }
}

TEST_F(Options, RoutingOverTheThreeStores) {
  // Known to both the codec and the format library.
  ASSERT_EQ(quenlow::DefaultOption(opts, "strict", "experimental"), 0);
  // An option that both libraries know is written into both stores.
  EXPECT_EQ(DictGet(opts.codec_opts, "strict"), "experimental");
  EXPECT_EQ(DictGet(opts.format_opts, "strict"), "experimental");
  // Format only.
  ASSERT_EQ(quenlow::DefaultOption(opts, "probesize", "32768"), 0);
  EXPECT_EQ(DictGet(opts.format_opts, "probesize"), "32768");
  EXPECT_EQ(DictGet(opts.codec_opts, "probesize"), "<none>");
  // Flags options accumulate.
  ASSERT_EQ(quenlow::DefaultOption(opts, "flags", "+low_delay"), 0);
  // The second flags value is appended to the stored one instead of replacing it.
  ASSERT_EQ(quenlow::DefaultOption(opts, "flags", "+gray"), 0);
  EXPECT_EQ(DictGet(opts.codec_opts, "flags"), "+low_delay+gray");
  // The scaler option is applied at once and stored nowhere.
  const std::string codecBefore = DictText(opts.codec_opts);
  const std::string formatBefore = DictText(opts.format_opts);
  ASSERT_EQ(quenlow::DefaultOption(opts, "sws_flags", "bilinear"), 0);
  int64_t flags = 0;
  ASSERT_EQ(ff::av_opt_get_int(opts.sws_opts, "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, SWS_BILINEAR);
  EXPECT_EQ(DictText(opts.codec_opts), codecBefore);
  EXPECT_EQ(DictText(opts.format_opts), formatBefore);
}

TEST_F(Options, FailuresReportTheirTextAndKeepTheStores) {
  qtest::LogRecorder rec;
  // The error text is cleared first, so the check below shows that a success leaves it empty.
  quenlow::ClearOptionError();
  ASSERT_EQ(quenlow::DefaultOption(opts, "probesize", "32768"), 0);
  EXPECT_EQ(quenlow::GOptionError(), "");

  EXPECT_EQ(quenlow::DefaultOption(opts, "no_such_option", "1"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(quenlow::GOptionError(), "Unrecognized option \"no_such_option\"");
  // An empty name is rejected the same way as an unknown one, and the message quotes it as "".
  EXPECT_EQ(quenlow::DefaultOption(opts, "", "1"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(quenlow::GOptionError(), "Unrecognized option \"\"");

  // A bad value for a known option only needs a negative result. Its text differs from the
  // unknown-name text.
  EXPECT_LT(quenlow::DefaultOption(opts, "sws_flags", "no_such_flag"), 0);
  EXPECT_EQ(quenlow::GOptionError(), "Error setting option \"sws_flags\"");

  // Failed calls leave entries set earlier in place.
  EXPECT_EQ(DictGet(opts.format_opts, "probesize"), "32768");
  // The matching lines come back in call order, one per failure.
  const auto logged = rec.Matching("option \"");
  const std::vector<std::string> want = {"Unrecognized option \"no_such_option\"",
                                         "Unrecognized option \"\"",
                                         "Error setting option \"sws_flags\""};
  EXPECT_EQ(logged, want);
  for (const auto& l : rec.Lines()) {
    if (l.Msg.find("option \"") != std::string::npos) {
      EXPECT_EQ(l.Level, quenlow::TLogLevel::llError);
    }
  }
}

// check_stream_specifier returns 1 for a match, 0 for no match, and AVERROR(EINVAL) when the
// specifier is malformed. "0x3" is read as index 3. "d" and "t" are accepted but match nothing,
// because the fixture has no such streams. "a:1" is the second audio stream (stream 2), and
// "p:5:-1" matches nothing rather than failing.
TEST(StreamSpecifier, MatchesPerStream) {
  FormatFixture f;
  struct Case {
    const char* spec;
    const char* want;  // per stream 0..3: '1' match, '0' no match, 'E' malformed (-22)
  };
  const Case cases[] = {
      {"", "1111"},     {"0", "1000"},    {"2", "0010"},     {"0x3", "0001"},
      {"v", "1000"},    {"a", "0110"},    {"s", "0001"},     {"d", "0000"},
      {"t", "0000"},    {"a:0", "0100"},  {"a:1", "0010"},   {"a:2", "0000"},
      {"v:0", "1000"},  {"p:5", "0101"},  {"p:7", "0010"},   {"p:9", "0000"},
      {"p:5:1", "0001"}, {"p:5:0", "0100"}, {"p:5:2", "0000"}, {"p:5:-1", "0000"},
      {"x", "EEEE"},    {"p", "EEEE"},    {"#1", "EEEE"},    {":v", "EEEE"},
  };
  qtest::LogRecorder rec;
  for (const Case& c : cases) {
    std::string got;
    for (int i = 0; i < 4; ++i) {
      const int r = quenlow::check_stream_specifier(f.ctx(), f.st(i), c.spec);
      // '?' marks any other return code, so it shows up in the mismatch message.
      got += r == 1 ? '1' : r == 0 ? '0' : r == AVERROR(EINVAL) ? 'E' : '?';
    }
    EXPECT_EQ(got, c.want) << "specifier \"" << c.spec << "\"";
  }
  const auto invalid = rec.Matching("Invalid stream specifier");
  ASSERT_FALSE(invalid.empty());
  // "x" is the first malformed case, so it is logged first.
  EXPECT_NE(invalid[0].find("Invalid stream specifier: \"x\""), std::string::npos);
}

TEST_F(Options, MalformedSpecifierGivesTheStreamNoOptions) {
  // One malformed key makes filtering give the stream nothing at all, even though plain "threads"
  // would match. A null codec also gives null.
  ASSERT_EQ(quenlow::DefaultOption(opts, "b:x", "1000"), 0);
  ASSERT_EQ(quenlow::DefaultOption(opts, "threads", "2"), 0);
  FormatFixture f;
  const AVCodec* vdec = ff::avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  EXPECT_EQ(quenlow::filter_codec_opts(opts.codec_opts, vdec, f.ctx(), f.st(0)), nullptr);
  EXPECT_EQ(quenlow::filter_codec_opts(opts.codec_opts, nullptr, f.ctx(), f.st(0)), nullptr);
}

TEST_F(Options, FindStreamInfoOptionsPerStream) {
  ASSERT_EQ(quenlow::DefaultOption(opts, "lowres:v", "1"), 0);
  ASSERT_EQ(quenlow::DefaultOption(opts, "threads:a:1", "3"), 0);
  FormatFixture f;
  // The result holds one filtered dictionary per stream. "lowres:v" reaches only stream 0, and
  // "threads:a:1" only stream 2. The caller frees each entry and then the array.
  AVDictionary** per = quenlow::setup_find_stream_info_opts(f.ctx(), opts.codec_opts);
  ASSERT_NE(per, nullptr);
  std::vector<std::string> got;
  for (unsigned i = 0; i < f.ctx()->nb_streams; ++i) {
    got.push_back(DictText(per[i]));
    ff::av_dict_free(&per[i]);
  }
  ff::av_freep(&per);
  const std::vector<std::string> want = {"lowres=1", "", "threads=3", ""};
  EXPECT_EQ(got, want);

  // A context with no streams gives null instead of an empty array.
  AVFormatContext* empty = ff::avformat_alloc_context();
  EXPECT_EQ(quenlow::setup_find_stream_info_opts(empty, opts.codec_opts), nullptr);
  ff::avformat_free_context(empty);
}

}  // namespace
