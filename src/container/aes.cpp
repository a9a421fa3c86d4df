/*
 * Wraps an OpenSSL AES-256-ECB context without padding in TAESExpandedKey256, which owns the
 * context and frees it on destruction or move assignment. The stream functions take a byte count
 * (0 meaning the whole stream from its start), read it in 64 KiB batches, cipher each batch in
 * place and write it out. Encryption zero-fills a final partial block up to 16 bytes; decryption
 * rejects counts that are not a multiple of 16.
 */
#include "aes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quenlow {

TAESExpandedKey256::~TAESExpandedKey256() {
  if (ctx_) EVP_CIPHER_CTX_free(ctx_);
}

TAESExpandedKey256::TAESExpandedKey256(TAESExpandedKey256&& other) noexcept
    : ctx_(other.ctx_), encrypt_(other.encrypt_) {
  other.ctx_ = nullptr;
}

TAESExpandedKey256& TAESExpandedKey256::operator=(TAESExpandedKey256&& other) noexcept {
  if (this != &other) {
    if (ctx_) EVP_CIPHER_CTX_free(ctx_);
    ctx_ = other.ctx_;
    encrypt_ = other.encrypt_;
    other.ctx_ = nullptr;
  }
  return *this;
}

// A second Init reuses the context allocated by the first and only rekeys it.
void TAESExpandedKey256::Init(const TAESKey256& key, bool encrypt) {
  if (!ctx_) ctx_ = EVP_CIPHER_CTX_new();
  if (!ctx_ || EVP_CipherInit_ex(ctx_, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
    throw EAESError("AES key setup failed");
  }
  EVP_CIPHER_CTX_set_padding(ctx_, 0);
  encrypt_ = encrypt;
}

void TAESExpandedKey256::Process(const uint8_t* in, uint8_t* out, size_t len) const {
  if (!ctx_) throw EAESError("AES key not expanded");
  // ECB with whole blocks leaves nothing buffered in the context, so it can be reused freely.
  while (len > 0) {
    // Chunks of at most 2^30 bytes keep the length within the int that EVP_CipherUpdate takes;
    // with padding off, the output length must equal the input length.
    int chunk = static_cast<int>(std::min<size_t>(len, size_t(1) << 30));
    int outl = 0;
    if (EVP_CipherUpdate(ctx_, out, &outl, in, chunk) != 1 || outl != chunk) throw EAESError("AES failed");
    in += chunk;
    out += chunk;
    len -= static_cast<size_t>(chunk);
  }
}

void ExpandAESKeyForEncryption(const TAESKey256& key, TAESExpandedKey256& expanded) { expanded.Init(key, true); }
void ExpandAESKeyForDecryption(const TAESKey256& key, TAESExpandedKey256& expanded) { expanded.Init(key, false); }

namespace {

constexpr int64_t kBatch = 64 * 1024;  // multiple of 16

// A count of 0 rewinds to position 0 and takes the whole size; otherwise the count is capped at
// the bytes left from the current position.
int64_t SettleCount(TStream& source, uint32_t count) {
  if (count == 0) {
    source.SetPosition(0);
    return source.Size();
  }
  return std::min<int64_t>(count, std::max<int64_t>(0, source.Size() - source.Position()));
}

void Transform(TStream& source, int64_t count, const TAESExpandedKey256& key, TStream& dest) {
  // For 100 bytes the buffer holds 112: the first pass ciphers 96 bytes, and the second takes the
  // last 4, zero-fills 12 and writes 16, so 112 bytes come out.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(kBatch, (count + 15) / 16 * 16)));
  while (count > 0) {
    int64_t whole = std::min<int64_t>(count, kBatch) / 16 * 16;
    int64_t take = whole > 0 ? whole : count;  // 1..15 bytes of a final partial block
    int64_t padded = (take + 15) / 16 * 16;
    if (source.Read(buf.data(), take) != take) throw EStreamError("Stream read error");
    if (padded != take) std::memset(buf.data() + take, 0, static_cast<size_t>(padded - take));
    key.Process(buf.data(), buf.data(), static_cast<size_t>(padded));
    dest.WriteBuffer(buf.data(), padded);
    count -= take;
  }
}

}  // namespace

void EncryptAESStreamECB(TStream& source, uint32_t count, const TAESExpandedKey256& key, TStream& dest) {
  int64_t n = SettleCount(source, count);
  if (n <= 0) return;
  Transform(source, n, key, dest);
}

void EncryptAESStreamECB(TStream& source, uint32_t count, const TAESKey256& key, TStream& dest) {
  TAESExpandedKey256 expanded;
  ExpandAESKeyForEncryption(key, expanded);
  EncryptAESStreamECB(source, count, expanded, dest);
}

void DecryptAESStreamECB(TStream& source, uint32_t count, const TAESExpandedKey256& key, TStream& dest) {
  int64_t n = SettleCount(source, count);
  if (n <= 0) return;
  if (n % 16 != 0) throw EAESError(kInvalidDecryptSize);
  Transform(source, n, key, dest);
}

void DecryptAESStreamECB(TStream& source, uint32_t count, const TAESKey256& key, TStream& dest) {
  TAESExpandedKey256 expanded;
  ExpandAESKeyForDecryption(key, expanded);
  DecryptAESStreamECB(source, count, expanded, dest);
}

}  // namespace quenlow
