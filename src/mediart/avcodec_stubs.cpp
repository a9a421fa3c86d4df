/*
 * Binds, unbinds and lists the codec library's entry points from its X-macro list. The
 * lock-manager hook is handled beside the list in each step.
 */
#include "mediart/avcodec_stubs.h"

namespace quenlow {

void AVCodecFixupStubs(const std::string& ALibFile, void* AHandle) {
  QUENLOW_AVCODEC_STUBS(QUENLOW_FF_FIXUP_ONE)
  FixupStub(ALibFile, AHandle, "av_lockmgr_register", ff::av_lockmgr_register, true);
}

void AVCodecUnfixStubs() {
  QUENLOW_AVCODEC_STUBS(QUENLOW_FF_UNFIX_ONE)
  ff::av_lockmgr_register = nullptr;
}

const std::vector<TStubEntry>& AVCodecEntries() {
  static const std::vector<TStubEntry> entries = {QUENLOW_AVCODEC_STUBS(QUENLOW_FF_ENTRY_ONE)};
  return entries;
}

}  // namespace quenlow
