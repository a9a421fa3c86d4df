// The decrypting reader behind the player's "stream:" URL: serves a container's plain bytes at
// container offsets, decrypting exactly the 16-byte blocks that cover each request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aes.h"
#include "format2.h"
#include "streams.h"
#include "video_head.h"

namespace quenlow {

// Decrypts all of SFS (from position 0, a multiple of 16 bytes) under Key, appending to DFS.
void DecryptVideoStream256(TMemoryStream& SFS, TMemoryStream& DFS, std::u16string_view Key);

class TDecryptingReader {
 public:
  // Set before ESAOpen, as the main window does before it hands the URL to the player.
  std::string FVideoFileName;
  bool FIsEncryptVideo = false;
  std::u16string FPlayPswdStr;
  TVideoHead FVideoHead;
  // Shows a warning to the user (the main window puts up its message box).
  std::function<void(const std::string&)> OnWarning;
  // A format 2 container (told by its magic) opens with this file key, which the caller got
  // from the password (f2::Reader::Unlock) or from f2::CachedFileKey; FPlayPswdStr is unused.
  std::optional<f2::Key> FFileKey2;
  // The stored source name of that container (set by whoever unlocked it).
  std::string FStoredName2;
  // Called once when a read meets a format 2 chunk that fails its check; from then on every
  // read gives -1 (the end), so playback stops at the first bad chunk.
  std::function<void(const f2::EDamaged&)> OnDamaged;

  // False (after the warning) for an absent or empty file. Raises EFOpenError when the file
  // cannot be opened and EContainerError when an encrypted file has no room for a trailer, or
  // is a format 2 container that FFileKey2 does not open (f2::EDamaged when it is damaged).
  bool ESAOpen();
  // Bytes placed in buffer (the plain video, zero past the end of the body), or -1 at or past
  // the end of the body, for a negative count, or when nothing is open.
  int32_t ESARead(void* buffer, int32_t count);
  // The new position, or -1 when nothing is open or the target is before the start.
  int64_t ESASeek(int64_t offset, TSeekOrigin origin);
  int32_t ESAWrite(const void* buffer, int32_t count);
  void ESAClose();

  bool IsOpen() const { return stream_ != nullptr; }
  // The end of the body as the reader bounds it: EncryptVideoSize, kept inside the real file.
  int64_t BodyEnd() const { return bodyEnd_; }

  bool IsFormat2() const { return f2_ != nullptr; }
  bool Damaged() const { return damaged_; }

  static constexpr const char* kEmptyFileMessage = "这个视频是一个空文件，不能继续播放。";

 private:
  std::unique_ptr<TFileStream> stream_;
  TAESExpandedKey256 key_;
  int64_t bodyEnd_ = 0;
  std::vector<uint8_t> scratch_;
  std::unique_ptr<f2::Reader> f2_;
  int64_t pos2_ = 0;
  bool damaged_ = false;
};

}  // namespace quenlow
