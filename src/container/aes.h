// AES-256-ECB over streams: the block rule of the container body (zero-filled last block).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "streams.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace quenlow {

using TAESBuffer = std::array<uint8_t, 16>;
using TAESKey256 = std::array<uint8_t, 32>;

class EAESError : public Exception {
 public:
  using Exception::Exception;
};

// A key prepared for one direction. It wraps the cipher library's context, which holds the
// 60-word schedule (and uses the processor's AES instructions where there are any).
class TAESExpandedKey256 {
 public:
  TAESExpandedKey256() = default;
  ~TAESExpandedKey256();
  TAESExpandedKey256(TAESExpandedKey256&& other) noexcept;
  TAESExpandedKey256& operator=(TAESExpandedKey256&& other) noexcept;
  TAESExpandedKey256(const TAESExpandedKey256&) = delete;
  TAESExpandedKey256& operator=(const TAESExpandedKey256&) = delete;

  bool Valid() const { return ctx_ != nullptr; }
  bool ForEncryption() const { return encrypt_; }
  // Transforms len bytes (a multiple of 16) block by block; in and out may be the same buffer.
  void Process(const uint8_t* in, uint8_t* out, size_t len) const;

 private:
  friend void ExpandAESKeyForEncryption(const TAESKey256&, TAESExpandedKey256&);
  friend void ExpandAESKeyForDecryption(const TAESKey256&, TAESExpandedKey256&);
  void Init(const TAESKey256& key, bool encrypt);
  EVP_CIPHER_CTX* ctx_ = nullptr;
  bool encrypt_ = true;
};

void ExpandAESKeyForEncryption(const TAESKey256& key, TAESExpandedKey256& expanded);
void ExpandAESKeyForDecryption(const TAESKey256& key, TAESExpandedKey256& expanded);

// Count 0: the whole source from position 0; otherwise min(Count, what remains from the
// source's position). The output is Count rounded up to 16 (zero-filled last block), written
// at dest's position. A short read raises "Stream read error", a short write "Stream write error".
void EncryptAESStreamECB(TStream& source, uint32_t count, const TAESKey256& key, TStream& dest);
void EncryptAESStreamECB(TStream& source, uint32_t count, const TAESExpandedKey256& key, TStream& dest);
// As above; a Count that is not a multiple of 16 raises EAESError("Invalid buffer size for
// decryption") before anything is read. Nothing is trimmed.
void DecryptAESStreamECB(TStream& source, uint32_t count, const TAESKey256& key, TStream& dest);
void DecryptAESStreamECB(TStream& source, uint32_t count, const TAESExpandedKey256& key, TStream& dest);

inline constexpr const char* kInvalidDecryptSize = "Invalid buffer size for decryption";

}  // namespace quenlow
