/*
 * Serves a container's plain bytes to the player on request, for two layouts. A format 2 container
 * is handed to an f2::Reader once its file key unlocks it, and reads and seeks move a private
 * plain position, pos2_. Otherwise ESARead decrypts only the 16-byte blocks under each request,
 * using the key ESAOpen expanded, in slices of at most kSlice bytes, and keeps the file stream's
 * position in step. ESAOpen must succeed before any read, and ESAClose releases the stream, the
 * reader and the scratch memory.
 */
#include "reader.h"

#include <algorithm>
#include <cstring>

#include "engines.h"

namespace quenlow {

void DecryptVideoStream256(TMemoryStream& SFS, TMemoryStream& DFS, std::u16string_view Key) {
  // Position is reset so the length passed covers all of SFS and decryption reads from its start.
  SFS.SetPosition(0);
  DecryptAESStreamECB(SFS, static_cast<uint32_t>(SFS.Size() - SFS.Position()), AESKey256(Key), DFS);
}

namespace {
constexpr int64_t kSlice = 64 * 1024;  // bytes decrypted per step; bounds the reader's memory
}

bool TDecryptingReader::ESAOpen() {
  // Reopening first drops any earlier stream, format 2 reader and scratch memory.
  ESAClose();
  auto empty = [this] {
    if (OnWarning) OnWarning(kEmptyFileMessage);
    return false;
  };
  if (!FileExists(FVideoFileName)) return empty();
  auto stream = std::make_unique<TFileStream>(FVideoFileName, TFileStream::Mode::OpenReadDenyWrite);
  if (stream->Size() <= 0) return empty();
  damaged_ = false;
  if (FIsEncryptVideo && f2::IsFormat2File(FVideoFileName)) {
    auto reader = f2::Reader::ForFile(FVideoFileName);
    if (!FFileKey2 || !reader->UnlockWithKey(*FFileKey2))
      throw EContainerError("The container \"" + FVideoFileName + "\" needs its password.");
    bodyEnd_ = reader->PlainSize();
    pos2_ = 0;
    f2_ = std::move(reader);
    stream_ = std::move(stream);
    return true;
  }
  bodyEnd_ = FVideoHead.EncryptVideoSize;
  if (FIsEncryptVideo) {
    auto head = ReadVideoHead(*stream);
    if (!head) throw EContainerError("Damaged container \"" + FVideoFileName + "\": the file is shorter than a trailer.");
    // The trailer replaces the caller's FVideoHead, and its EncryptVideoSize is bounded next: for
    // a 1000-byte file a claimed 5000 gives 336, and a negative size gives 0.
    FVideoHead = *head;
    // A trailer never makes the reader serve its own bytes, or bytes the file does not have.
    bodyEnd_ = std::clamp<int64_t>(FVideoHead.EncryptVideoSize, 0, stream->Size() - TVideoHeadSize);
    // ReadVideoHead left the position after the trailer, so reads would otherwise start past the
    // body.
    stream->SetPosition(0);
  }
  // The key expanded from FPlayPswdStr serves every later ESARead on this path.
  ExpandAESKeyForDecryption(AESKey256(FPlayPswdStr), key_);
  stream_ = std::move(stream);
  return true;
}

int32_t TDecryptingReader::ESARead(void* buffer, int32_t count) {
  if (!stream_ || count < 0) return -1;
  if (f2_) {
    if (damaged_ || pos2_ >= bodyEnd_) return -1;
    try {
      // The f2 reader bounds the count itself, and pos2_ advances by what it returns.
      const int64_t n = f2_->ReadPlain(pos2_, buffer, count);
      pos2_ += n;
      return static_cast<int32_t>(n);
    } catch (const f2::EDamaged& e) {
      // The flag makes every later read return -1 without touching the reader again.
      damaged_ = true;
      if (OnDamaged) OnDamaged(e);
      return -1;
    }
  }
  const int64_t p = stream_->Position();
  if (p >= bodyEnd_) return -1;

  // What a plain read of count bytes at p would return: the file decides, trailer included.
  const int64_t r = std::clamp<int64_t>(stream_->Size() - p, 0, count);
  auto* out = static_cast<uint8_t*>(buffer);
  // Example: p=330, count=100, body end 336 in a 1000-byte file: r=100 and plainEnd=336, so bytes
  // 6..99 of out are zeroed and 100 is returned.
  const int64_t plainEnd = std::min(p + r, bodyEnd_);
  // The plain bytes fill out up to plainEnd; the rest of the count is zero.
  std::memset(out + (plainEnd - p), 0, static_cast<size_t>(count - (plainEnd - p)));
  int64_t cur = p;
  while (cur < plainEnd) {
    // Decryption starts at the 16-byte boundary holding cur, since each ECB block decrypts on its
    // own. For p=20 and plainEnd=120: blockStart is 16, span is 112, and the copy takes 100 bytes
    // from scratch offset 4.
    const int64_t blockStart = cur - cur % 16;
    const int64_t span = std::min<int64_t>((plainEnd - blockStart + 15) / 16 * 16, kSlice);
    if (scratch_.size() < static_cast<size_t>(span)) scratch_.resize(static_cast<size_t>(span));
    // Zeroing first gives a known block tail wherever the file ends before the span does.
    std::memset(scratch_.data(), 0, static_cast<size_t>(span));
    stream_->ReadAt(blockStart, scratch_.data(), span);
    key_.Process(scratch_.data(), scratch_.data(), static_cast<size_t>(span));
    const int64_t copyEnd = std::min(plainEnd, blockStart + span);
    std::memcpy(out + (cur - p), scratch_.data() + (cur - blockStart), static_cast<size_t>(copyEnd - cur));
    cur = copyEnd;
  }
  // The file position moves by r, trailer bytes counted, just as a plain read would move it.
  stream_->SetPosition(p + r);
  return static_cast<int32_t>(r);
}

int64_t TDecryptingReader::ESASeek(int64_t offset, TSeekOrigin origin) {
  if (!stream_) return -1;
  if (f2_) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos2_ : bodyEnd_;
    // A sum that overflows or lands before the start is rejected with pos2_ unchanged. A position
    // past the body is accepted, and the next read returns -1.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    pos2_ = base + offset;
    return pos2_;
  }
  // Other containers seek the file stream, and its own overflow and negative checks apply.
  return stream_->Seek(offset, origin);
}

// The reader is read-only.
int32_t TDecryptingReader::ESAWrite(const void*, int32_t) { return -1; }

void TDecryptingReader::ESAClose() {
  stream_.reset();
  f2_.reset();
  scratch_.clear();
  // Shrinking gives back the slice memory; key_ stays as it is.
  scratch_.shrink_to_fit();
}

}  // namespace quenlow
