/*
 * Expands one stub list three ways: bind each ff:: pointer by its exported name from a loaded
 * handle, reset them all to null, and build once a static table pairing each name with a check
 * that its pointer is bound.
 */
#include "mediart/myutil_stubs.h"

namespace quenlow {

void MyUtilFixupStubs(const std::string& ALibFile, void* AHandle) {
#define QUENLOW_MYUTIL_FIXUP(var, symbol, type) FixupStub(ALibFile, AHandle, symbol, ff::var);
  QUENLOW_MYUTIL_STUBS(QUENLOW_MYUTIL_FIXUP)
#undef QUENLOW_MYUTIL_FIXUP
}

void MyUtilUnfixStubs() {
#define QUENLOW_MYUTIL_UNFIX(var, symbol, type) ff::var = nullptr;
  QUENLOW_MYUTIL_STUBS(QUENLOW_MYUTIL_UNFIX)
#undef QUENLOW_MYUTIL_UNFIX
}

const std::vector<TStubEntry>& MyUtilEntries() {
#define QUENLOW_MYUTIL_ENTRY(var, symbol, type) \
  TStubEntry{symbol, [] { return ff::var != nullptr; }},
  static const std::vector<TStubEntry> entries = {QUENLOW_MYUTIL_STUBS(QUENLOW_MYUTIL_ENTRY)};
#undef QUENLOW_MYUTIL_ENTRY
  return entries;
}

}  // namespace quenlow
