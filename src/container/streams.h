// Byte streams over files and memory with the read/write/seek rules the container code relies on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenlow {

// Base of every error the container code raises; what() is the text shown to the user.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stream operation failed. what() is the classic text ("Stream read error", ...); detail()
// carries the system's reason where there is one (for example "No space left on device").
class EStreamError : public Exception {
 public:
  explicit EStreamError(const std::string& msg, std::string detail = {})
      : Exception(msg), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// A file could not be opened ('Cannot open file "<name>". <reason>') or created
// ('Cannot create file "<name>". <reason>').
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many arrived (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position, or -1 (position kept) when the target is
  // before the start or beyond what a signed 64-bit offset holds.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

  // Exactly count bytes or EStreamError("Stream read error" / "Stream write error").
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
};

// A file opened for reading while denying other writers (an advisory shared lock), or created
// (replacing any file of that name) for writing under an exclusive lock.
class TFileStream : public TStream {
 public:
  enum class Mode { OpenReadDenyWrite, Create };
  TFileStream(const std::string& fileName, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Reads at an absolute offset without moving the position; returns the bytes that arrived.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

 private:
  std::string fileName_;
  int fd_ = -1;
  int64_t pos_ = 0;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  void Clear() {
    data_.clear();
    pos_ = 0;
  }
  const std::vector<uint8_t>& Data() const { return data_; }
  std::vector<uint8_t>& Data() { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// True when name is an existing regular file (links followed).
bool FileExists(const std::string& name);
// Reads a whole file into memory; an absent file gives no bytes.
std::vector<uint8_t> LoadFile(const std::string& name);

}  // namespace quenlow
