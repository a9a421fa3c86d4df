#include "format2.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include "text.h"

namespace quenlow::f2 {

namespace {

constexpr int kBatch = 8;  // chunks sealed or opened per step, on two threads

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
  if (Get16(data + 8) != 2 || Get16(data + 10) != kHeaderSize || h.ChunkSize() != kChunkSize || data[31] != 0 ||
      Get32(data + 32) != 1 || Get32(data + 44) != 1 || kdf.passes < kMinPasses || kdf.passes > kMaxPasses ||
      kdf.memoryKiB < kMinMemoryKiB || kdf.memoryKiB > kMaxMemoryKiB) {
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

Header MakeHeader(const KdfParams& kdf, const Secrets& s, const Key& passwordKey) {
  InitSodium();
  Header h;
  uint8_t* b = h.bytes.data();
  std::memcpy(b, kMagic.data(), kMagic.size());
  Put16(b + 8, 2);
  Put16(b + 10, kHeaderSize);
  Put32(b + 12, kChunkSize);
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

std::vector<uint8_t> Seal(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce,
                          const uint8_t* plain, size_t size) {
  std::vector<uint8_t> out(size + kTagSize);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &len, plain, size, header.bytes.data(), kBoundSize, nullptr,
                                             nonce.data(), fileKey.data());
  return out;
}

bool Open(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce, const uint8_t* sealed,
          size_t size, std::vector<uint8_t>& plain) {
  if (size < static_cast<size_t>(kTagSize)) return false;
  plain.resize(size - kTagSize);
  unsigned long long len = 0;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &len, nullptr, sealed, size, header.bytes.data(),
                                                    kBoundSize, nonce.data(), fileKey.data()) == 0;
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
  const int64_t body = fileSize_ - kBodyStart;
  const int64_t step = kChunkSize + kTagSize;
  if (body <= 0) {
    chunks_ = 0;  // no name record or no chunk: the reader says so at the first read
  } else {
    chunks_ = (body + step - 1) / step;
    plainSize_ = (chunks_ - 1) * int64_t{kChunkSize} + std::max<int64_t>(body - (chunks_ - 1) * step - kTagSize, 0);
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
  auto fileKey = UnwrapFileKey(header_, key);
  sodium_memzero(key.data(), key.size());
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

const std::vector<uint8_t>& Reader::Chunk(int64_t index) {
  if (!unlocked_ || index < 0 || index >= chunks_) throw std::out_of_range("no such chunk");
  if (cached_ == index) return plain_;
  cached_ = -1;
  const int64_t step = kChunkSize + kTagSize;
  const int64_t off = kBodyStart + index * step;
  const int64_t len = std::min(step, fileSize_ - off);
  sealed_.resize(static_cast<size_t>(len));
  const bool last = index == chunks_ - 1;
  if (readAt_(off, sealed_.data(), len) != len ||
      !f2::Open(header_, fileKey_, ChunkNonce(header_, static_cast<uint64_t>(index), last), sealed_.data(),
                sealed_.size(), plain_) ||
      (last && plain_.empty() && index > 0) || (last && plainSize_ > sourceSize_)) {
    throw EDamaged(index);
  }
  cached_ = index;
  return plain_;
}

void Reader::Chunks(int64_t first, int64_t n, std::vector<std::vector<uint8_t>>& out) {
  if (!unlocked_ || first < 0 || n < 0 || first + n > chunks_) throw std::out_of_range("no such chunk");
  const int64_t step = kChunkSize + kTagSize;
  std::vector<std::vector<uint8_t>> sealed(static_cast<size_t>(n));
  out.resize(static_cast<size_t>(n));
  std::vector<char> bad(static_cast<size_t>(n), 0);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t off = kBodyStart + (first + k) * step;
    const int64_t len = std::min(step, fileSize_ - off);
    sealed[k].resize(static_cast<size_t>(len));
    bad[k] = readAt_(off, sealed[k].data(), len) != len;
  }
  auto openRange = [&](int64_t from, int64_t to) {
    for (int64_t k = from; k < to; ++k) {
      const int64_t index = first + k;
      const bool last = index == chunks_ - 1;
      if (bad[k] || !f2::Open(header_, fileKey_, ChunkNonce(header_, static_cast<uint64_t>(index), last),
                              sealed[k].data(), sealed[k].size(), out[k]) ||
          (last && out[k].empty() && index > 0) || (last && plainSize_ > sourceSize_)) {
        bad[k] = 1;
      }
    }
  };
  const int64_t half = n / 2;
  if (half > 0) {
    auto other = std::async(std::launch::async, openRange, 0, half);
    openRange(half, n);
    other.get();
  } else {
    openRange(0, n);
  }
  for (int64_t k = 0; k < n; ++k) {
    if (bad[k]) throw EDamaged(first + k);  // the first bad one in file order
  }
}

int64_t Reader::ReadPlain(int64_t offset, void* buffer, int64_t count) {
  if (offset < 0 || count <= 0 || offset >= plainSize_) return 0;
  count = std::min(count, plainSize_ - offset);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t pos = offset + done;
    const auto& c = Chunk(pos / kChunkSize);
    const int64_t in = pos % kChunkSize;
    const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(c.size()) - in);
    if (n <= 0) throw EDamaged(pos / kChunkSize);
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

  // Chunks go in batches, sealed on two threads; one chunk more is read ahead, since only the
  // next one (or the end) tells whether a chunk is the last.
  std::vector<std::vector<uint8_t>> buf(kBatch + 1, std::vector<uint8_t>(kChunkSize));
  std::vector<int64_t> len(kBatch + 1, 0);
  std::vector<std::vector<uint8_t>> sealed(kBatch + 1);
  auto fill = [&](std::vector<uint8_t>& b) {
    int64_t got = 0;
    while (got < kChunkSize) {
      const int64_t n = read(b.data() + got, kChunkSize - got);
      if (n <= 0) break;
      got += n;
    }
    return got;
  };
  len[0] = fill(buf[0]);
  bool eof = len[0] < kChunkSize;
  int have = 1;
  uint64_t base = 0;
  int64_t done = 0;
  int lastPct = -1;
  for (;;) {
    const bool stop = host && (host->ProcessMessages(), host->StopRequested());
    while (!eof && !stop && have < kBatch + 1) {
      len[have] = fill(buf[have]);
      if (len[have] == 0) {
        eof = true;
        break;
      }
      eof = len[have] < kChunkSize;
      ++have;
    }
    const bool final = eof || stop;
    const int count = final ? have : have - 1;
    auto sealRange = [&](int from, int to) {
      for (int k = from; k < to; ++k) {
        sealed[k] = Seal(header, fileKey, ChunkNonce(header, base + k, final && k == count - 1), buf[k].data(),
                         static_cast<size_t>(len[k]));
      }
    };
    const int half = count / 2;
    if (half > 0) {
      auto other = std::async(std::launch::async, sealRange, 0, half);
      sealRange(half, count);
      other.get();
    } else {
      sealRange(0, count);
    }
    for (int k = 0; k < count; ++k) {
      dest.WriteBuffer(sealed[k].data(), static_cast<int64_t>(sealed[k].size()));
      done += len[k];
    }
    if (host && sourceSize > 0) {
      const int pct = static_cast<int>(std::min<int64_t>(100, done * 100 / sourceSize));
      if (pct != lastPct) host->SetProgressText(AIndex, std::to_string(pct) + "%");
      lastPct = pct;
    }
    if (final) break;
    std::swap(buf[0], buf[count]);
    len[0] = len[count];
    have = 1;
    base += static_cast<uint64_t>(count);
  }
  for (auto& b : buf) sodium_memzero(b.data(), b.size());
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
  int lastPct = -1;
  std::vector<std::vector<uint8_t>> plain;
  for (int64_t i = 0; i < reader.ChunkCount(); i += kBatch) {
    const int64_t n = std::min<int64_t>(kBatch, reader.ChunkCount() - i);
    reader.Chunks(i, n, plain);
    for (int64_t k = 0; k < n; ++k) dest.WriteBuffer(plain[k].data(), static_cast<int64_t>(plain[k].size()));
    const int pct = static_cast<int>((i + n) * 100 / reader.ChunkCount());
    if (pct != lastPct) host.SetProgressText(AIndex, std::to_string(pct) + "%");
    lastPct = pct;
    host.ProcessMessages();
    if (host.StopRequested()) break;
  }
  for (auto& p : plain) sodium_memzero(p.data(), p.size());
}

}  // namespace quenlow::f2
