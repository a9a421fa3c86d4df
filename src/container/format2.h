// Container format 2 (docs/container-format-2.md): a 168-byte header, a sealed record with the
// source's name and size, then the body in 64 KiB chunks sealed with XChaCha20-Poly1305 under a
// random file key. The file key is wrapped by a key derived from the password with Argon2id.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypt_host.h"
#include "engines.h"
#include "streams.h"

namespace quenlow::f2 {

inline constexpr std::array<uint8_t, 8> kMagic = {0x89, 'Q', 'N', 'L', '2', 0x0D, 0x0A, 0x1A};
inline constexpr int kHeaderSize = 168;
inline constexpr int kBoundSize = 32;     // header bytes bound to every sealed record
inline constexpr int kWrapAdSize = 88;    // header bytes bound to the wrapped key
inline constexpr int kSumOffset = 136;    // BLAKE2b-256 of the bytes before it
inline constexpr uint32_t kChunkSize = 64 * 1024;
inline constexpr int kTagSize = 16;
inline constexpr int kMetaPlainSize = 1024;
inline constexpr int kMetaSealedSize = kMetaPlainSize + kTagSize;
inline constexpr int64_t kBodyStart = kHeaderSize + kMetaSealedSize;
inline constexpr int kMaxNameBytes = kMetaPlainSize - 10;
inline constexpr int kMaxPasswordBytes = 256;

using Key = std::array<uint8_t, 32>;

// What new containers get: 256 MiB and 2 passes, about 0.45 s of one core per check
// (docs/container-format-2.md). Older files (64 MiB, 3 passes) keep their parameters in their
// header and open as before.
struct KdfParams {
  uint32_t passes = 2;
  uint32_t memoryKiB = 256 * 1024;
};
// Bounds a reader accepts, so a crafted header cannot make one check allocate gigabytes or run
// for minutes: at most 1 GiB, 16 passes, and 3 GiB of passes times memory (six times the
// default work, a few seconds). The writer refuses parameters outside them.
inline constexpr uint32_t kMinPasses = 1, kMaxPasses = 16;
inline constexpr uint32_t kMinMemoryKiB = 8, kMaxMemoryKiB = 1024u * 1024;
inline constexpr uint64_t kMaxKdfWorkKiB = 3ull * 1024 * 1024;
bool KdfAccepted(const KdfParams& kdf);

// Tests only: a reader also accepts headers with this chunk size (0, the default: none but
// kChunkSize). Small chunks let the fuzz target build containers of many chunks cheaply.
void SetTestChunkSize(uint32_t size);

// The damaged-container message, in the window and in LastErrMsg.
inline constexpr const char* kDamagedMessage = "文件已损坏";

// A header, a name record or a chunk that fails its check. chunk is the body chunk's number, or
// kHeaderDamage / kMetaDamage.
class EDamaged : public EContainerError {
 public:
  static constexpr int64_t kHeaderDamage = -2, kMetaDamage = -1;
  explicit EDamaged(int64_t chunk) : EContainerError(kDamagedMessage), chunk_(chunk) {}
  int64_t Chunk() const { return chunk_; }
  // "header", "name record", "chunk 3" (numbered from 0).
  std::string Where() const;

 private:
  int64_t chunk_;
};

// The password's bytes for format 2: the text as UTF-8 (the caller normalises it to NFC), 1 to
// 256 bytes, valid UTF-8, case kept. Nothing when the text breaks a rule.
bool PasswordAllowed(std::string_view utf8);

struct Header {
  std::array<uint8_t, kHeaderSize> bytes{};
  uint32_t ChunkSize() const;
  KdfParams Kdf() const;
  const uint8_t* Salt() const { return bytes.data() + 48; }
  const uint8_t* NoncePrefix() const { return bytes.data() + 16; }
};

// True when the bytes start with the format 2 magic.
bool HasMagic(const uint8_t* data, size_t size);
bool IsFormat2File(const std::string& fileName);
// Checks magic, version, sizes, parameters and the header sum; raises EDamaged(kHeaderDamage)
// when any fails (a file that lacks the magic is no format 2 file: the caller asks first).
Header ParseHeader(const uint8_t* data, size_t size);

// Argon2id of the password under the header's salt and parameters: the slow step.
Key PasswordKey(std::string_view password, const Header& header);
// The file key, or nothing when the password key does not open the header (wrong password).
std::optional<Key> UnwrapFileKey(const Header& header, const Key& passwordKey);

// The random parts of a new container; tests fix them, everything else draws them.
struct Secrets {
  std::array<uint8_t, 16> salt{};
  std::array<uint8_t, 15> noncePrefix{};
  std::array<uint8_t, 24> wrapNonce{};
  Key fileKey{};
  static Secrets Random();
};
// A header for these secrets, its file key wrapped by passwordKey.
Header MakeHeader(const KdfParams& kdf, const Secrets& s, const Key& passwordKey, uint32_t chunkSize = kChunkSize);
// The same container under a new password: a new salt, wrap nonce and wrapped key; the bound
// bytes (and so every sealed record) stay as they are.
Header Rewrap(const Header& header, const Key& fileKey, const KdfParams& kdf, const std::array<uint8_t, 16>& salt,
              const std::array<uint8_t, 24>& wrapNonce, const Key& passwordKey);

// The nonce of body chunk index (last: the final chunk) and of the name record.
std::array<uint8_t, 24> ChunkNonce(const Header& header, uint64_t index, bool last);
std::array<uint8_t, 24> MetaNonce(const Header& header);

std::vector<uint8_t> Seal(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce,
                          const uint8_t* plain, size_t size);
// The same into a caller's buffer: size + kTagSize bytes out, size - kTagSize bytes plain.
void SealInto(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce, const uint8_t* plain,
              size_t size, uint8_t* out);
bool OpenInto(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce, const uint8_t* sealed,
              size_t size, uint8_t* plain);
// False when the record fails its check.
bool Open(const Header& header, const Key& fileKey, const std::array<uint8_t, 24>& nonce, const uint8_t* sealed,
          size_t size, std::vector<uint8_t>& plain);

// The name record: the source size and name (UTF-8, cut to kMaxNameBytes at a character edge).
std::vector<uint8_t> MetaPlain(int64_t sourceSize, std::string_view name);

// File keys opened during this run, by the header that wraps them (memory only, never written):
// playing a series or seeking needs one password hash per file, not one per open.
std::optional<Key> CachedFileKey(const Header& header);
void RememberFileKey(const Header& header, const Key& fileKey);

// Reads a container through a positional read: header, name record and any chunk, each checked.
class Reader {
 public:
  using ReadAt = std::function<int64_t(int64_t offset, void* buffer, int64_t count)>;
  // Raises EDamaged for a bad header (the caller has seen the magic).
  Reader(ReadAt readAt, int64_t fileSize);
  static std::unique_ptr<Reader> ForFile(const std::string& fileName);

  const Header& GetHeader() const { return header_; }
  // Derives the password key (one Argon2id) and opens the file key: false for a wrong password.
  // Raises EDamaged(kMetaDamage) when the name record fails its check.
  bool Unlock(std::string_view password);
  // The same with the password key already derived (PasswordKey of this header's salt and
  // parameters): no hash runs.
  bool UnlockWithPasswordKey(const Key& passwordKey);
  // Opens with a file key already known (for example from an earlier Unlock of this file).
  bool UnlockWithKey(const Key& fileKey);
  bool Unlocked() const { return unlocked_; }
  const Key& FileKey() const { return fileKey_; }

  // After Unlock: what the name record says, and what the chunks hold.
  int64_t SourceSize() const { return sourceSize_; }
  const std::string& Name() const { return name_; }
  int64_t ChunkCount() const { return chunks_; }
  int64_t PlainSize() const { return plainSize_; }

  // The plain bytes of chunk index; raises EDamaged(index) when it fails its check.
  const std::vector<uint8_t>& Chunk(int64_t index);
  // The plain bytes of chunks first .. first+n-1 into out, opened on two threads; raises
  // EDamaged for the first of them that fails its check.
  void Chunks(int64_t first, int64_t n, std::vector<std::vector<uint8_t>>& out);
  // The same into plain (room for n chunks), read in one piece; returns the plain bytes.
  int64_t ChunksInto(int64_t first, int64_t n, uint8_t* plain);
  // The two halves of ChunksInto, safe to run on different threads: the sealed chunks
  // first .. first+n-1 read in one piece into sealed (sized to what they should take; returns
  // the bytes that arrived), then opened into plain (returns the plain bytes; EDamaged as above).
  int64_t ReadChunks(int64_t first, int64_t n, std::vector<uint8_t>& sealed) const;
  int64_t OpenChunks(int64_t first, int64_t n, const std::vector<uint8_t>& sealed, int64_t got, uint8_t* plain,
                     bool twoThreads) const;
  // Plain bytes at offset (fewer at the end); raises EDamaged at the first bad chunk it needs.
  int64_t ReadPlain(int64_t offset, void* buffer, int64_t count);

 private:
  bool OpenMeta();
  int64_t Step() const { return chunkSize_ + kTagSize; }
  bool OpenOne(int64_t index, const uint8_t* sealed, int64_t len, uint8_t* plain) const;
  ReadAt readAt_;
  int64_t chunkSize_ = kChunkSize;
  int64_t fileSize_;
  Header header_;
  Key fileKey_{};
  bool unlocked_ = false;
  int64_t sourceSize_ = 0;
  std::string name_;
  int64_t chunks_ = 0;
  int64_t plainSize_ = 0;
  int64_t cached_ = -1;
  std::vector<uint8_t> sealed_, plain_;
  std::shared_ptr<TFileStream> file_;
};

// Writes a container of the bytes read pulls (0 at the end) into dest, reporting into row AIndex
// of the host after every chunk and stopping between chunks when the host asks (the stopped
// container is whole: it holds what was read, its name record tells the full size).
void Encrypt(const std::function<int64_t(uint8_t*, int64_t)>& read, int64_t sourceSize, std::string_view name,
             TStream& dest, const Header& header, const Key& fileKey, int AIndex, ICryptHost* host);

// A container of sourceSize bytes pulled from read, named name, at DestFile (replaced if present).
void EncryptTo(const std::function<int64_t(uint8_t*, int64_t)>& read, int64_t sourceSize, std::string_view name,
               const std::string& DestFile, std::string_view password, const KdfParams& kdf, int AIndex,
               ICryptHost& host);
// Whole files, as the format 1 engines do: SourceFile -> DestFile (replaced if present).
void EncryptFile(const std::string& SourceFile, const std::string& DestFile, std::string_view password,
                 const KdfParams& kdf, int AIndex, ICryptHost& host);
// An unlocked reader's plain bytes into DestFile; raises EDamaged at the first bad chunk (the
// caller removes the partial output).
void DecryptFile(Reader& reader, const std::string& DestFile, int AIndex, ICryptHost& host);

}  // namespace quenlow::f2
