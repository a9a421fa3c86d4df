// Decodes every video and audio frame of a file as fast as possible with the same run-time
// loaded libraries: the CPU baseline for bench/play.sh.
#include <cstdio>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "mediart/fpu.h"

using namespace quenlow;

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: quenlow-decode-bench FILE\n");
    return 2;
  }
  SaveAndMaskFPExceptions();
  if (!FFLoader().Load(CPlayerLibraries)) {
    fprintf(stderr, "%s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  AVFormatContext* ic = nullptr;
  if (ff::avformat_open_input(&ic, argv[1], nullptr, nullptr) < 0) return 1;
  ff::avformat_find_stream_info(ic, nullptr);
  AVCodecContext* dec[64] = {};
  for (unsigned i = 0; i < ic->nb_streams && i < 64; i++) {
    const AVCodecParameters* par = ic->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* c = ff::avcodec_find_decoder(par->codec_id);
    if (!c) continue;
    dec[i] = ff::avcodec_alloc_context3(c);
    ff::avcodec_parameters_to_context(dec[i], par);
    if (ff::avcodec_open2(dec[i], c, nullptr) < 0) ff::avcodec_free_context(&dec[i]);
  }
  AVPacket* pkt = ff::av_packet_alloc();
  AVFrame* frame = ff::av_frame_alloc();
  long frames = 0;
  auto drain = [&](AVCodecContext* d) {
    while (ff::avcodec_receive_frame(d, frame) >= 0) {
      frames++;
      ff::av_frame_unref(frame);
    }
  };
  while (ff::av_read_frame(ic, pkt) >= 0) {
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
  printf("frames=%ld\n", frames);
  ff::av_frame_free(&frame);
  ff::av_packet_free(&pkt);
  ff::avformat_close_input(&ic);
  return 0;
}
