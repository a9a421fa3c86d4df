#include "format2.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "text.h"

namespace quenlow::f2 {

namespace {

constexpr int kBatch = 16;  // chunks read, sealed or opened, and written per step (1 MiB)
constexpr int kSlots = 3;   // batches in flight between the reading and the writing thread

std::atomic<uint32_t> g_testChunkSize{0};

// XChaCha20-Poly1305 (IETF) as libsodium defines it: HChaCha20 of the key and the nonce's first
// 16 bytes gives a subkey, which seals with ChaCha20-Poly1305 (RFC 8439) under the nonce
// 0^4 || nonce[16..24). The same bytes as crypto_aead_xchacha20poly1305_ietf_*, but through
// OpenSSL's ChaCha20-Poly1305, which runs over twice as fast here (its Poly1305 uses AVX2 and
// AVX-512; libsodium's only SSE2). Each thread keeps its own context.
class Aead {
 public:
  static Aead& ForThread() {
    thread_local Aead aead;
    return aead;
  }
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;
  ~Aead() { EVP_CIPHER_CTX_free(ctx_); }

  void Seal(uint8_t* out, const uint8_t* plain, size_t size, const uint8_t* ad, size_t adSize, const uint8_t* nonce,
            const uint8_t* key) {
    int n = 0;
    if (!Start(nonce, key, 1) || !EVP_EncryptUpdate(ctx_, nullptr, &n, ad, static_cast<int>(adSize)) ||
        !Update(out, plain, size, true) || EVP_EncryptFinal_ex(ctx_, out + size, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + size) != 1) {
      throw Exception("The cipher failed");
    }
  }
  // False when the tag does not match; plain then holds nothing of the record.
  bool Open(uint8_t* plain, const uint8_t* sealed, size_t size, const uint8_t* ad, size_t adSize,
            const uint8_t* nonce, const uint8_t* key) {
    if (size < static_cast<size_t>(kTagSize)) return false;
    const size_t n = size - kTagSize;
    int out = 0;
    uint8_t tag[kTagSize];
    std::memcpy(tag, sealed + n, kTagSize);
    if (!Start(nonce, key, 0) || !EVP_DecryptUpdate(ctx_, nullptr, &out, ad, static_cast<int>(adSize)) ||
        !Update(plain, sealed, n, false) || EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) != 1) {
      throw Exception("The cipher failed");
    }
    if (EVP_DecryptFinal_ex(ctx_, plain + n, &out) != 1) {
      sodium_memzero(plain, n);
      return false;
    }
    return true;
  }

 private:
  Aead() : ctx_(EVP_CIPHER_CTX_new()) {
    if (!ctx_) throw Exception("Out of memory for the cipher");
  }
  bool Start(const uint8_t* nonce, const uint8_t* key, int encrypt) {
    uint8_t subkey[32], iv[12] = {0, 0, 0, 0};
    crypto_core_hchacha20(subkey, nonce, key, nullptr);
    std::memcpy(iv + 4, nonce + 16, 8);
    // The cipher is set once; later records give only key, nonce and direction (no new fetch).
    const EVP_CIPHER* cipher = cipherSet_ ? nullptr : EVP_chacha20_poly1305();
    const bool ok = EVP_CipherInit_ex(ctx_, cipher, nullptr, subkey, iv, encrypt) == 1;
    cipherSet_ = cipherSet_ || ok;
    sodium_memzero(subkey, sizeof subkey);
    return ok;
  }
  bool Update(uint8_t* out, const uint8_t* in, size_t size, bool encrypt) {
    while (size > 0) {  // int-sized steps
      const int step = static_cast<int>(std::min<size_t>(size, 1u << 30));
      int n = 0;
      if ((encrypt ? EVP_EncryptUpdate(ctx_, out, &n, in, step) : EVP_DecryptUpdate(ctx_, out, &n, in, step)) != 1 ||
          n != step) {
        return false;
      }
      out += step, in += step, size -= static_cast<size_t>(step);
    }
    return true;
  }
  EVP_CIPHER_CTX* ctx_;
  bool cipherSet_ = false;
};

// Files go through two threads: the calling one reads batches into slots, writes out what the
// helper made of them and talks to the host; the helper seals or opens them. The cipher
// overlaps the file system's copying (which takes most of the time), and neither side waits
// for the other unless all slots are full or all are empty (no meeting point per batch, which
// on a busy machine costs a scheduling delay each time). Slots come back in the order given.
template <typename Slot>
class Pipeline {
 public:
  // threaded false: everything on the calling thread (work too small to be worth a thread).
  Pipeline(std::function<void(Slot&)> drain, bool threaded) : drain_(std::move(drain)), slots_(threaded ? kSlots : 1) {
    for (auto& s : slots_) free_.push_back(&s);
    if (threaded) worker_ = std::thread([this] { Run(); });
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  // Left by an exception of the calling side: the batches not yet written are dropped.
  ~Pipeline() {
    if (worker_.joinable()) {
      {
        std::lock_guard<std::mutex> l(lock_);
        closing_ = dropping_ = true;
      }
      wake_.notify_all();
      worker_.join();
    }
  }
  std::vector<Slot>& Slots() { return slots_; }
  // A slot to fill, once the helper has written what it held; nullptr when the helper failed.
  Slot* Take() {
    std::unique_lock<std::mutex> l(lock_);
    wake_.wait(l, [&] { return failed_ || !free_.empty(); });
    if (failed_) return nullptr;
    Slot* s = free_.front();
    free_.erase(free_.begin());
    return s;
  }
  void Give(Slot* s) {
    if (!worker_.joinable()) {  // alone: drained here, and a failure is raised at once
      drain_(*s);
      free_.push_back(s);
      return;
    }
    {
      std::lock_guard<std::mutex> l(lock_);
      full_.push_back(s);
    }
    wake_.notify_all();
  }
  // Waits until the helper has done every slot given; raises what it raised. Returns the slots
  // in the order they came back (the last ones given last).
  std::vector<Slot*> Finish() {
    if (worker_.joinable()) {
      {
        std::lock_guard<std::mutex> l(lock_);
        closing_ = true;
      }
      wake_.notify_all();
      worker_.join();
    }
    if (error_) std::rethrow_exception(error_);
    return free_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      wake_.wait(l, [&] { return closing_ || !full_.empty(); });
      if (full_.empty()) break;
      Slot* s = full_.front();
      full_.erase(full_.begin());
      if (!failed_ && !dropping_) {
        l.unlock();
        try {
          drain_(*s);
        } catch (...) {
          l.lock();
          error_ = std::current_exception();
          failed_ = true;
          l.unlock();
        }
        l.lock();
      }
      free_.push_back(s);
      wake_.notify_all();
    }
  }
  std::function<void(Slot&)> drain_;
  std::vector<Slot> slots_;
  std::vector<Slot*> free_, full_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool closing_ = false, dropping_ = false, failed_ = false;
  std::exception_ptr error_;
  std::thread worker_;
};

// Batches are written in pieces of 64 KiB: one 1 MiB write into ext4 (Linux 6.18) took five to
// eight times the system time in about half the runs measured (the copy into the page cache
// went the slow way), 64 KiB and 256 KiB writes never did.
void WriteInPieces(TStream& dest, const uint8_t* data, int64_t size) {
  constexpr int64_t kPiece = 64 * 1024;
  for (int64_t at = 0; at < size; at += kPiece) dest.WriteBuffer(data + at, std::min(kPiece, size - at));
}

// Runs part(0, n/2) on a helper thread and part(n/2, n) here when there are at least two items
// and bytes (their size) is worth a thread (two full chunks); else all here.
template <typename F>
void OnTwoThreads(int64_t n, int64_t bytes, F part) {
  const int64_t half = n / 2;
  if (half > 0 && bytes >= 2 * int64_t{kChunkSize}) {
    auto other = std::async(std::launch::async, part, int64_t{0}, half);
    try {
      part(half, n);
    } catch (...) {
      other.wait();
      throw;
    }
    other.get();
  } else {
    part(int64_t{0}, n);
  }
}

void InitSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Exception("libsodium cannot start");
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void HeaderSum(const uint8_t* bytes, uint8_t* out) {
  crypto_generichash(out, 32, bytes, kSumOffset, nullptr, 0);
}

// Length of the valid UTF-8 sequence at s[i], 0 when none starts there.
size_t Utf8SeqLen(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (d & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

}  // namespace

std::string EDamaged::Where() const {
  if (chunk_ == kHeaderDamage) return "header";
  if (chunk_ == kMetaDamage) return "name record";
  return "chunk " + std::to_string(chunk_);
}

bool PasswordAllowed(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > kMaxPasswordBytes) return false;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = Utf8SeqLen(utf8, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool KdfAccepted(const KdfParams& kdf) {
  return kdf.passes >= kMinPasses && kdf.passes <= kMaxPasses && kdf.memoryKiB >= kMinMemoryKiB &&
         kdf.memoryKiB <= kMaxMemoryKiB && uint64_t{kdf.passes} * kdf.memoryKiB <= kMaxKdfWorkKiB;
}

void SetTestChunkSize(uint32_t size) { g_testChunkSize.store(size); }

uint32_t Header::ChunkSize() const { return Get32(bytes.data() + 12); }
KdfParams Header::Kdf() const { return {Get32(bytes.data() + 36), Get32(bytes.data() + 40)}; }

bool HasMagic(const uint8_t* data, size_t size) {
  return size >= kMagic.size() && std::memcmp(data, kMagic.data(), kMagic.size()) == 0;
}

bool IsFormat2File(const std::string& fileName) {
  if (!FileExists(fileName)) return false;
  TFileStream f(fileName, TFileStream::Mode::OpenReadDenyWrite);
  uint8_t magic[8];
  return f.ReadAt(0, magic, 8) == 8 && HasMagic(magic, 8);
}

Header ParseHeader(const uint8_t* data, size_t size) {
  const EDamaged bad(EDamaged::kHeaderDamage);
  if (size < static_cast<size_t>(kHeaderSize) || !HasMagic(data, size)) throw bad;
  InitSodium();
  Header h;
  std::memcpy(h.bytes.data(), data, kHeaderSize);
  uint8_t sum[32];
  HeaderSum(h.bytes.data(), sum);
  if (sodium_memcmp(sum, h.bytes.data() + kSumOffset, 32) != 0) throw bad;
  const auto kdf = h.Kdf();
  const uint32_t chunk = h.ChunkSize();
  const bool chunkOk = chunk == kChunkSize || (chunk != 0 && chunk == g_testChunkSize.load());
  if (Get16(data + 8) != 2 || Get16(data + 10) != kHeaderSize || !chunkOk || data[31] != 0 ||
      Get32(data + 32) != 1 || Get32(data + 44) != 1 || !KdfAccepted(kdf)) {
    throw bad;
  }
  return h;
}

Key PasswordKey(std::string_view password, const Header& header) {
  InitSodium();
  Key key{};
  const auto kdf = header.Kdf();
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), header.Salt(), kdf.passes,
                    static_cast<size_t>(kdf.memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Exception("Out of memory for the password hash");
  }
  return key;
}

std::optional<Key> UnwrapFileKey(const Header& header, const Key& passwordKey) {
  InitSodium();
  Key fileKey{};
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(fileKey.data(), &len, nullptr, header.bytes.data() + 88, 48,
                                                 header.bytes.data(), kWrapAdSize, header.bytes.data() + 64,
                                                 passwordKey.data()) != 0 ||
      len != 32) {
    return std::nullopt;
  }
  return fileKey;
}

Secrets Secrets::Random() {
  InitSodium();
  Secrets s;
  randombytes_buf(s.salt.data(), s.salt.size());
  randombytes_buf(s.noncePrefix.data(), s.noncePrefix.size());
  randombytes_buf(s.wrapNonce.data(), s.wrapNonce.size());
  crypto_aead_xchacha20poly1305_ietf_keygen(s.fileKey.data());
  return s;
}

namespace {
void FillPasswordPart(Header& h, const Key& fileKey, const KdfParams& kdf, const uint8_t* salt, const uint8_t* wrapNonce,
                      const Key& passwordKey) {
  uint8_t* b = h.bytes.data();
  Put32(b + 32, 1);
  Put32(b + 36, kdf.passes);
  Put32(b + 40, kdf.memoryKiB);
  Put32(b + 44, 1);
  std::memcpy(b + 48, salt, 16);
  std::memcpy(b + 64, wrapNonce, 24);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(b + 88, &len, fileKey.data(), fileKey.size(), b, kWrapAdSize, nullptr,
                                             b + 64, passwordKey.data());
  HeaderSum(b, b + kSumOffset);
}
}  // namespace

Header MakeHeader(const KdfParams& kdf, const Secrets& s, const Key& passwordKey, uint32_t chunkSize) {
  InitSodium();
  Header h;
  uint8_t* b = h.bytes.data();
  std::memcpy(b, kMagic.data(), kMagic.size());
  Put16(b + 8, 2);
  Put16(b + 10, kHeaderSize);
  Put32(b + 12, chunkSize);
  std::memcpy(b + 16, s.noncePrefix.data(), 15);
  b[31] = 0;
  FillPasswordPart(h, s.fileKey, kdf, s.salt.data(), s.wrapNonce.data(), passwordKey);
  return h;
}

Header Rewrap(const Header& header, const Key& fileKey, const KdfParams& kdf, const std::array<uint8_t, 16>& salt,
              const std::array<uint8_t, 24>& wrapNonce, const Key& passwordKey) {
  InitSodium();
  Header h;
  std::memcpy(h.bytes.data(), header.bytes.data(), kBoundSize);
  FillPasswordPart(h, fileKey, kdf, salt.data(), wrapNonce.data(), passwordKey);
  return h;
}

std::array<uint8_t, 24> ChunkNonce(const Header& header, uint64_t index, bool last) {
  std::array<uint8_t, 24> n{};
  std::memcpy(n.data(), header.NoncePrefix(), 15);
  Put64(n.data() + 15, index);
  n[23] = last ? 1 : 0;
  return n;
}

std::array<uint8_t, 24> MetaNonce(const Header& header) {
  std::array<uint8_t, 24> n{};
  std::memcpy(n.data(), header.NoncePrefix(), 15);
  std::memset(n.data() + 15, 0xFF, 8);
  n[23] = 2;
  return n;
}

void SealInto(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce, const uint8_t* plain,
              size_t size, uint8_t* out) {
  Aead::ForThread().Seal(out, plain, size, header.bytes.data(), kBoundSize, nonce.data(), fileKey.data());
}

bool OpenInto(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce, const uint8_t* sealed,
              size_t size, uint8_t* plain) {
  return Aead::ForThread().Open(plain, sealed, size, header.bytes.data(), kBoundSize, nonce.data(), fileKey.data());
}

std::vector<uint8_t> Seal(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce,
                          const uint8_t* plain, size_t size) {
  std::vector<uint8_t> out(size + kTagSize);
  SealInto(header, fileKey, nonce, plain, size, out.data());
  return out;
}

bool Open(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce, const uint8_t* sealed,
          size_t size, std::vector<uint8_t>& plain) {
  if (size < static_cast<size_t>(kTagSize)) return false;
  plain.resize(size - kTagSize);
  return OpenInto(header, fileKey, nonce, sealed, size, plain.data());
}

std::vector<uint8_t> MetaPlain(int64_t sourceSize, std::string_view name) {
  std::vector<uint8_t> m(kMetaPlainSize, 0);
  size_t len = 0;
  while (len < name.size()) {
    size_t n = Utf8SeqLen(name, len);
    if (n == 0) n = 1;  // a raw byte of a name that is no UTF-8 is kept as it is
    if (len + n > static_cast<size_t>(kMaxNameBytes)) break;
    len += n;
  }
  Put64(m.data(), static_cast<uint64_t>(sourceSize));
  Put16(m.data() + 8, static_cast<uint16_t>(len));
  std::memcpy(m.data() + 10, name.data(), len);
  return m;
}

namespace {
std::mutex g_cacheLock;
std::map<std::array<uint8_t, kHeaderSize>, Key>& Cache() {
  static std::map<std::array<uint8_t, kHeaderSize>, Key> cache;
  return cache;
}
}  // namespace

std::optional<Key> CachedFileKey(const Header& header) {
  std::lock_guard<std::mutex> l(g_cacheLock);
  auto it = Cache().find(header.bytes);
  if (it == Cache().end()) return std::nullopt;
  return it->second;
}

void RememberFileKey(const Header& header, const Key& fileKey) {
  std::lock_guard<std::mutex> l(g_cacheLock);
  Cache()[header.bytes] = fileKey;
}

Reader::Reader(ReadAt readAt, int64_t fileSize) : readAt_(std::move(readAt)), fileSize_(fileSize) {
  uint8_t head[kHeaderSize];
  const int64_t got = fileSize_ >= kHeaderSize ? readAt_(0, head, kHeaderSize) : 0;
  header_ = ParseHeader(head, static_cast<size_t>(std::max<int64_t>(got, 0)));
  chunkSize_ = header_.ChunkSize();
  const int64_t body = fileSize_ - kBodyStart;
  const int64_t step = Step();
  if (body <= 0) {
    chunks_ = 0;  // no name record or no chunk: the reader says so at the first read
  } else {
    chunks_ = (body + step - 1) / step;
    plainSize_ = (chunks_ - 1) * chunkSize_ + std::max<int64_t>(body - (chunks_ - 1) * step - kTagSize, 0);
  }
}

std::unique_ptr<Reader> Reader::ForFile(const std::string& fileName) {
  auto file = std::make_shared<TFileStream>(fileName, TFileStream::Mode::OpenReadDenyWrite);
  const int64_t size = file->Size();
  auto r = std::make_unique<Reader>([file](int64_t o, void* b, int64_t c) { return file->ReadAt(o, b, c); }, size);
  r->file_ = std::move(file);
  return r;
}

bool Reader::Unlock(std::string_view password) {
  auto key = PasswordKey(password, header_);
  const bool ok = UnlockWithPasswordKey(key);
  sodium_memzero(key.data(), key.size());
  return ok;
}

bool Reader::UnlockWithPasswordKey(const Key& passwordKey) {
  auto fileKey = UnwrapFileKey(header_, passwordKey);
  if (!fileKey) return false;
  fileKey_ = *fileKey;
  sodium_memzero(fileKey->data(), fileKey->size());
  return OpenMeta();
}

bool Reader::UnlockWithKey(const Key& fileKey) {
  fileKey_ = fileKey;
  return OpenMeta();
}

bool Reader::OpenMeta() {
  std::vector<uint8_t> sealed(kMetaSealedSize), plain;
  const bool whole = fileSize_ >= kBodyStart && readAt_(kHeaderSize, sealed.data(), kMetaSealedSize) == kMetaSealedSize;
  if (!whole || !f2::Open(header_, fileKey_, MetaNonce(header_), sealed.data(), sealed.size(), plain)) {
    // A wrong file key cannot be told from a damaged record: only a key the header opened comes here.
    throw EDamaged(EDamaged::kMetaDamage);
  }
  const uint64_t size = Get64(plain.data());
  const uint16_t nameLen = Get16(plain.data() + 8);
  if (size > static_cast<uint64_t>(INT64_MAX) || nameLen > kMaxNameBytes) throw EDamaged(EDamaged::kMetaDamage);
  sourceSize_ = static_cast<int64_t>(size);
  name_.assign(reinterpret_cast<const char*>(plain.data() + 10), nameLen);
  unlocked_ = true;
  if (chunks_ == 0) throw EDamaged(0);
  return true;
}

bool Reader::OpenOne(int64_t index, const uint8_t* sealed, int64_t len, uint8_t* plain) const {
  const bool last = index == chunks_ - 1;
  return OpenInto(header_, fileKey_, ChunkNonce(header_, static_cast<uint64_t>(index), last), sealed,
                  static_cast<size_t>(len), plain) &&
         !(last && len == kTagSize && index > 0) && !(last && plainSize_ > sourceSize_);
}

const std::vector<uint8_t>& Reader::Chunk(int64_t index) {
  if (!unlocked_ || index < 0 || index >= chunks_) throw std::out_of_range("no such chunk");
  if (cached_ == index) return plain_;
  cached_ = -1;
  const int64_t off = kBodyStart + index * Step();
  const int64_t len = std::min(Step(), fileSize_ - off);
  sealed_.resize(static_cast<size_t>(len));
  plain_.resize(static_cast<size_t>(std::max<int64_t>(len - kTagSize, 0)));
  if (len < kTagSize || readAt_(off, sealed_.data(), len) != len || !OpenOne(index, sealed_.data(), len, plain_.data())) {
    throw EDamaged(index);
  }
  cached_ = index;
  return plain_;
}

int64_t Reader::ReadChunks(int64_t first, int64_t n, std::vector<uint8_t>& sealed) const {
  if (!unlocked_ || first < 0 || n < 0 || first + n > chunks_) throw std::out_of_range("no such chunk");
  const int64_t off = kBodyStart + first * Step();
  const int64_t len = n == 0 ? 0 : std::min(n * Step(), fileSize_ - off);  // only the last chunk is shorter
  sealed.resize(static_cast<size_t>(len));
  return len == 0 ? 0 : readAt_(off, sealed.data(), len);
}

int64_t Reader::OpenChunks(int64_t first, int64_t n, const std::vector<uint8_t>& sealed, int64_t got, uint8_t* plain,
                           bool twoThreads) const {
  const int64_t step = Step(), len = static_cast<int64_t>(sealed.size());
  // Chunk k is whole when the read reached its end; the first that is not is the first bad one.
  std::vector<char> bad(static_cast<size_t>(n), 0);
  auto open = [&](int64_t from, int64_t to) {
    for (int64_t k = from; k < to; ++k) {
      const int64_t at = k * step, clen = std::min(step, len - at);
      bad[k] = clen < kTagSize || got < at + clen ||
               !OpenOne(first + k, sealed.data() + at, clen, plain + k * chunkSize_);
    }
  };
  if (twoThreads) {
    OnTwoThreads(n, len, open);
  } else {
    open(0, n);
  }
  for (int64_t k = 0; k < n; ++k) {
    if (bad[k]) throw EDamaged(first + k);  // the first bad one in file order
  }
  return len - n * kTagSize;
}

int64_t Reader::ChunksInto(int64_t first, int64_t n, uint8_t* plain) {
  const int64_t got = ReadChunks(first, n, sealed_);
  cached_ = -1;  // sealed_ is Chunk's buffer too
  return OpenChunks(first, n, sealed_, got, plain, true);
}

void Reader::Chunks(int64_t first, int64_t n, std::vector<std::vector<uint8_t>>& out) {
  if (!unlocked_ || first < 0 || n < 0 || first + n > chunks_) throw std::out_of_range("no such chunk");
  std::vector<uint8_t> plain(static_cast<size_t>(n * chunkSize_));
  const int64_t total = ChunksInto(first, n, plain.data());
  out.resize(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) {
    const int64_t size = std::min<int64_t>(chunkSize_, total - k * chunkSize_);
    out[k].assign(plain.begin() + k * chunkSize_, plain.begin() + k * chunkSize_ + size);
  }
  sodium_memzero(plain.data(), plain.size());
}

int64_t Reader::ReadPlain(int64_t offset, void* buffer, int64_t count) {
  if (offset < 0 || count <= 0 || offset >= plainSize_) return 0;
  count = std::min(count, plainSize_ - offset);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t pos = offset + done;
    const auto& c = Chunk(pos / chunkSize_);
    const int64_t in = pos % chunkSize_;
    const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(c.size()) - in);
    if (n <= 0) throw EDamaged(pos / chunkSize_);
    std::memcpy(out + done, c.data() + in, static_cast<size_t>(n));
    done += n;
  }
  return done;
}

void Encrypt(const std::function<int64_t(uint8_t*, int64_t)>& read, int64_t sourceSize, std::string_view name,
             TStream& dest, const Header& header, const Key& fileKey, int AIndex, ICryptHost* host) {
  dest.WriteBuffer(header.bytes.data(), kHeaderSize);
  const auto meta = MetaPlain(sourceSize, name);
  const auto sealedMeta = Seal(header, fileKey, MetaNonce(header), meta.data(), meta.size());
  dest.WriteBuffer(sealedMeta.data(), static_cast<int64_t>(sealedMeta.size()));

  // A batch holds up to kBatch + 1 chunks: one more is read ahead, since only the next one (or
  // the end) tells whether a chunk is the last. The read-ahead chunk starts the next batch.
  const int64_t cs = header.ChunkSize();
  struct Batch {
    std::vector<uint8_t> in, out;
    int64_t bytes = 0, count = 0;
    uint64_t base = 0;
    bool final = false;
  };
  Pipeline<Batch> pipe([&](Batch& b) {
    for (int64_t k = 0; k < b.count; ++k) {
      const int64_t len = std::min(cs, b.bytes - k * cs);
      SealInto(header, fileKey, ChunkNonce(header, b.base + static_cast<uint64_t>(k), b.final && k == b.count - 1),
               b.in.data() + k * cs, static_cast<size_t>(len), b.out.data() + k * (cs + kTagSize));
    }
  }, sourceSize > kBatch * cs);
  auto write = [&](Batch& b) {  // a sealed batch, once
    WriteInPieces(dest, b.out.data(), b.bytes + b.count * kTagSize);
    b.count = b.bytes = 0;
  };
  for (auto& b : pipe.Slots()) {
    b.in.resize(static_cast<size_t>((kBatch + 1) * cs));
    b.out.resize(static_cast<size_t>((kBatch + 1) * (cs + kTagSize)));
  }
  std::vector<uint8_t> carry(static_cast<size_t>(cs));
  // Reads up to count bytes into to; fewer only at the end of the source.
  auto fill = [&](uint8_t* to, int64_t count) {
    int64_t got = 0;
    while (got < count) {
      const int64_t n = read(to + got, count - got);
      if (n <= 0) break;
      got += n;
    }
    return got;
  };
  int64_t have = fill(carry.data(), cs);  // plain bytes of the chunk carried into the next batch
  bool eof = have < cs;
  uint64_t base = 0;
  int64_t done = 0;
  int lastPct = -1;
  for (;;) {
    Batch* b = pipe.Take();
    if (!b) break;  // the sealing side failed: Finish says why
    write(*b);
    std::memcpy(b->in.data(), carry.data(), static_cast<size_t>(have));
    const bool stop = host && (host->ProcessMessages(), host->StopRequested());
    if (!eof && !stop) {
      const int64_t want = (kBatch + 1) * cs - have;
      const int64_t got = fill(b->in.data() + have, want);
      eof = got < want;
      have += got;
    }
    b->final = eof || stop;
    // Whole chunks, and a short one at the end; all are sealed at the end, all but the
    // read-ahead one otherwise (a read-ahead chunk is whole). An empty source: one empty chunk.
    const int64_t chunksIn = std::max<int64_t>(1, (have + cs - 1) / cs);
    b->count = b->final ? chunksIn : chunksIn - 1;
    b->bytes = b->final ? have : b->count * cs;
    b->base = base;
    if (!b->final) std::memcpy(carry.data(), b->in.data() + b->bytes, static_cast<size_t>(cs));
    const bool final = b->final;
    done += b->bytes;
    have -= b->bytes;
    base += static_cast<uint64_t>(b->count);
    pipe.Give(b);
    if (host && sourceSize > 0) {
      const int pct = static_cast<int>(std::min<int64_t>(100, done * 100 / sourceSize));
      if (pct != lastPct) host->SetProgressText(AIndex, std::to_string(pct) + "%");
      lastPct = pct;
    }
    if (final) break;
  }
  for (Batch* b : pipe.Finish()) write(*b);
  for (auto& b : pipe.Slots()) sodium_memzero(b.in.data(), b.in.size());
  sodium_memzero(carry.data(), carry.size());
}

void EncryptTo(const std::function<int64_t(uint8_t*, int64_t)>& read, int64_t sourceSize, std::string_view name,
               const std::string& DestFile, std::string_view password, const KdfParams& kdf, int AIndex,
               ICryptHost& host) {
  auto secrets = Secrets::Random();
  Header probe;  // the password key needs only the salt and the parameters
  std::memcpy(probe.bytes.data() + 48, secrets.salt.data(), 16);
  Put32(probe.bytes.data() + 36, kdf.passes);
  Put32(probe.bytes.data() + 40, kdf.memoryKiB);
  auto pk = PasswordKey(password, probe);
  const Header header = MakeHeader(kdf, secrets, pk);
  sodium_memzero(pk.data(), pk.size());
  TFileStream dest(DestFile, TFileStream::Mode::Create);
  Encrypt(read, sourceSize, name, dest, header, secrets.fileKey, AIndex, &host);
  sodium_memzero(secrets.fileKey.data(), secrets.fileKey.size());
}

void EncryptFile(const std::string& SourceFile, const std::string& DestFile, std::string_view password,
                 const KdfParams& kdf, int AIndex, ICryptHost& host) {
  TFileStream src(SourceFile, TFileStream::Mode::OpenReadDenyWrite);
  EncryptTo([&](uint8_t* b, int64_t n) { return src.Read(b, n); }, src.Size(), ExtractFileName(SourceFile), DestFile,
            password, kdf, AIndex, host);
}

void DecryptFile(Reader& reader, const std::string& DestFile, int AIndex, ICryptHost& host) {
  TFileStream dest(DestFile, TFileStream::Mode::Create);
  struct Batch {
    std::vector<uint8_t> sealed, plain;
    int64_t first = 0, n = 0, got = 0, plainBytes = 0;
  };
  Pipeline<Batch> pipe([&](Batch& b) {
    b.plainBytes = reader.OpenChunks(b.first, b.n, b.sealed, b.got, b.plain.data(), false);
  }, reader.ChunkCount() > kBatch);
  auto write = [&](Batch& b) {  // an opened batch, once
    WriteInPieces(dest, b.plain.data(), b.plainBytes);
    b.plainBytes = 0;
  };
  for (auto& b : pipe.Slots()) b.plain.resize(static_cast<size_t>(kBatch) * reader.GetHeader().ChunkSize());
  int lastPct = -1;
  for (int64_t i = 0; i < reader.ChunkCount(); i += kBatch) {
    Batch* b = pipe.Take();
    if (!b) break;  // a damaged chunk: Finish raises it
    write(*b);
    b->first = i;
    b->n = std::min<int64_t>(kBatch, reader.ChunkCount() - i);
    b->got = reader.ReadChunks(b->first, b->n, b->sealed);
    pipe.Give(b);
    const int pct = static_cast<int>((i + b->n) * 100 / reader.ChunkCount());
    if (pct != lastPct) host.SetProgressText(AIndex, std::to_string(pct) + "%");
    lastPct = pct;
    host.ProcessMessages();
    if (host.StopRequested()) break;
  }
  for (Batch* b : pipe.Finish()) write(*b);
  for (auto& b : pipe.Slots()) sodium_memzero(b.plain.data(), b.plain.size());
}

}  // namespace quenlow::f2
