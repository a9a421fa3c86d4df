// Whole-file encryption and decryption, and the questions asked about a file on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypt_host.h"
#include "streams.h"
#include "video_head.h"

namespace quenlow {

// A container whose trailer contradicts the file it is in.
class EContainerError : public Exception {
 public:
  using Exception::Exception;
};

// Chunk rule: (size div 100) div 16 blocks, at most 2000 (32,000 bytes); never below one block,
// so files under 1,600 bytes are still processed.
int64_t ChunkSizeFor(int64_t size);

// Turns SourceFile into a container at DestFile (replaced if present), reporting into row
// AIndex of the host after every chunk and stopping between chunks when the host asks; a
// stopped file still gets its trailer. Exceptions propagate; both files are always closed.
void EncryptVideoFile256(const std::string& SourceFile, const std::string& DestFile, std::u16string_view Key,
                         int AIndex, ICryptHost& AItems);

// Turns a container back into the plain file. The password is not checked here. The trailer is
// checked first: a body that does not fit the file raises EContainerError and creates nothing.
// Never writes more than the source size the trailer records, nor more than was decrypted.
void DecryptVideoFile256(const std::string& SourceFile, const std::string& DestFile, std::u16string_view Key,
                         int AIndex, ICryptHost& AItems);

// Why a trailer cannot be decrypted within a file of fileSize bytes; empty when it can.
std::string ContainerDamage(const TVideoHead& head, int64_t fileSize);

bool IsEncryptVideoFile(const std::string& fileName);
bool VerifyPassword(const std::string& fileName, std::u16string_view keyText);
// The stored source name (at most 256 units); empty when the file is absent.
std::u16string DeVideoFileName256(const std::string& fileName, std::u16string_view keyText);
// -1 when the file does not exist.
int64_t GetFileSizeEx(const std::string& fileName);

// A menu of files: every item carries a full path in its hint.
class IFileMenu {
 public:
  virtual ~IFileMenu() = default;
  virtual int Count() = 0;
  virtual std::string ItemHint(int index) = 0;
  virtual void SetItemCaption(int index, const std::string& caption) = 0;
};

// Labels each item whose file is a container that keyText opens as "name <stored name>".
void GetEncryptFileOldFileName(IFileMenu& menu, std::u16string_view keyText);

}  // namespace quenlow
