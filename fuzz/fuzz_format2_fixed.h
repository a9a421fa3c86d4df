// The fixed key, password and header of the format 2 fuzz target, shared with its seed writer.
#pragma once

#include "container/format2.h"

namespace quenlow::fuzz_f2 {

inline constexpr uint32_t kFuzzChunk = 128;
inline constexpr const char* kPassword = "fuzz password";
inline constexpr f2::KdfParams kCheapest{f2::kMinPasses, f2::kMinMemoryKiB};

inline f2::Secrets FixedSecrets();

inline const f2::Key& FixedKey() {
  static const f2::Key key = [] {
    f2::Key k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0xA0 + i);
    return k;
  }();
  return key;
}

// The password's key under the fixed salt and the cheapest parameters (derived once per
// process), and the header every even-mode container gets: the fixed secrets, the file key
// wrapped under that key.
inline const f2::Key& FixedPasswordKey() {
  static const f2::Key key = [] {
    const auto s = FixedSecrets();
    return f2::PasswordKey(kPassword, f2::MakeHeader(kCheapest, s, f2::Key{}, kFuzzChunk));
  }();
  return key;
}

inline const f2::Header& FixedHeader() {
  static const f2::Header header = f2::MakeHeader(kCheapest, FixedSecrets(), FixedPasswordKey(), kFuzzChunk);
  return header;
}

inline f2::Secrets FixedSecrets() {
  f2::Secrets s;
  s.fileKey = FixedKey();
  for (size_t i = 0; i < s.noncePrefix.size(); ++i) s.noncePrefix[i] = static_cast<uint8_t>(i * 3);
  for (size_t i = 0; i < s.salt.size(); ++i) s.salt[i] = static_cast<uint8_t>(0x50 + i);
  for (size_t i = 0; i < s.wrapNonce.size(); ++i) s.wrapNonce[i] = static_cast<uint8_t>(0x30 + i);
  return s;
}

}  // namespace quenlow::fuzz_f2
