// Decodes every video and audio frame of a file as fast as possible with the same run-time
// loaded libraries and decoder threads as the player: the CPU baseline for bench/play.sh. With
// --pace, the packets are read no faster than their timestamps (real-time pace, as a player
// decodes), to tell the cost of decoding at that pace (caches gone cold between pictures) from
// the player's own work. --threads N decodes the pictures with N threads (as the player does
// when given the decoder option threads=N; default: on every core). --skip-nonref decodes only
// the pictures others refer to (the decoder's skip_frame "nonref", as an exact seek decodes its
// way from the key frame). Prints the frames decoded, the wall time and the frames a second.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "mediart/fpu.h"

using namespace quenlow;

int main(int argc, char** argv) {
  const quenlow::TFFShutdown shutdown;  // the libraries go when main returns
  bool pace = false, skip_nonref = false;
  const char* threads = "auto";
  const char* file = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--pace") == 0)
      pace = true;
    else if (strcmp(argv[i], "--skip-nonref") == 0)
      skip_nonref = true;
    else if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = argv[++i];
    else if (argv[i][0] != '-' && !file)
      file = argv[i];
    else
      file = nullptr, i = argc;
  }
  if (!file) {
    fprintf(stderr, "usage: quenlow-decode-bench [--pace] [--threads N] [--skip-nonref] FILE\n");
    return 2;
  }
  SaveAndMaskFPExceptions();
  if (!FFLoader().Load(CPlayerLibraries)) {
    fprintf(stderr, "%s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  AVFormatContext* ic = nullptr;
  if (ff::avformat_open_input(&ic, file, nullptr, nullptr) < 0) return 1;
  ff::avformat_find_stream_info(ic, nullptr);
  AVCodecContext* dec[64] = {};
  for (unsigned i = 0; i < ic->nb_streams && i < 64; i++) {
    const AVCodecParameters* par = ic->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* c = ff::avcodec_find_decoder(par->codec_id);
    if (!c) continue;
    dec[i] = ff::avcodec_alloc_context3(c);
    ff::avcodec_parameters_to_context(dec[i], par);
    // Threads as the player decodes: on every core.
    AVDictionary* opts = nullptr;
    ff::av_dict_set(&opts, "threads", threads, 0);
    if (ff::avcodec_open2(dec[i], c, &opts) < 0) ff::avcodec_free_context(&dec[i]);
    if (dec[i] && skip_nonref && par->codec_type == AVMEDIA_TYPE_VIDEO)
      dec[i]->skip_frame = AVDISCARD_NONREF;
    ff::av_dict_free(&opts);
  }
  AVPacket* pkt = ff::av_packet_alloc();
  AVFrame* frame = ff::av_frame_alloc();
  long frames = 0, video_frames = 0;
  auto drain = [&](AVCodecContext* d) {
    while (ff::avcodec_receive_frame(d, frame) >= 0) {
      frames++;
      if (d->codec_type == AVMEDIA_TYPE_VIDEO) video_frames++;
      ff::av_frame_unref(frame);
    }
  };
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (ff::av_read_frame(ic, pkt) >= 0) {
    if (pace && pkt->pts != AV_NOPTS_VALUE) {
      const AVStream* st = ic->streams[pkt->stream_index];
      const int64_t first = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
      const int64_t ns = ff::av_rescale_q(pkt->pts - first, st->time_base, AVRational{1, 1000000000});
      if (ns > 0) {
        timespec due = start;
        due.tv_sec += time_t(ns / 1000000000);
        due.tv_nsec += long(ns % 1000000000);
        if (due.tv_nsec >= 1000000000) {
          due.tv_sec++;
          due.tv_nsec -= 1000000000;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
      }
    }
    AVCodecContext* d = pkt->stream_index < 64 ? dec[pkt->stream_index] : nullptr;
    if (d && ff::avcodec_send_packet(d, pkt) >= 0) drain(d);
    ff::av_packet_unref(pkt);
  }
  for (auto* d : dec)
    if (d) {
      ff::avcodec_send_packet(d, nullptr);
      drain(d);
      ff::avcodec_free_context(&d);
    }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double secs = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
  printf("frames=%ld video_frames=%ld seconds=%.3f video_fps=%.1f\n", frames, video_frames, secs,
         secs > 0 ? double(video_frames) / secs : 0.0);
  ff::av_frame_free(&frame);
  ff::av_packet_free(&pkt);
  ff::avformat_close_input(&ic);
  return 0;
}
