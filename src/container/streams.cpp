/*
 * Byte streams with one rule set: Read and Write return the bytes moved, Seek returns the new
 * position or -1, and ReadBuffer and WriteBuffer turn short transfers into EStreamError.
 * TFileStream keeps its own position and moves it through pread and pwrite at absolute offsets, so
 * ReadAt can read anywhere without disturbing it, and its Size comes from fstat. TMemoryStream
 * grows its vector on write. The file helpers at the end open through TFileStream and so share its
 * locks and errors.
 */
#include "streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quenlow {

int64_t TStream::Size() {
  // The generic size seeks to the end and back, so a subclass that does not override Size gets one
  // from Seek alone.
  int64_t pos = Position();
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  SetPosition(pos);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0) {
    // errno is cleared first so detail carries only this write's reason; a short write that sets
    // no error code gives an empty detail.
    errno = 0;
    if (Write(buffer, count) != count) {
      throw EStreamError("Stream write error", errno ? std::strerror(errno) : std::string());
    }
  }
}

TFileStream::TFileStream(const std::string& fileName, Mode mode) : fileName_(fileName) {
  const bool create = mode == Mode::Create;
  // Each failure closes any open descriptor before throwing, so a constructor that throws leaves
  // no descriptor open.
  auto fail = [&](int err) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::string reason = std::strerror(err);
    if (create) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason, reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason, reason);
  };
  // A created file is truncated only after the lock is ours, so a file someone is reading
  // is never cut short under them; and only when it holds something: ext4 flushes a file
  // truncated to zero when it is closed, which would put the whole output through the disk
  // before close returns.
  fd_ = create ? ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)
               : ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail(errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno);
  // A directory can open read-only without error, so it is refused here with EISDIR.
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  // The lock is non-blocking: a lock held elsewhere fails at once and is reported as EBUSY rather
  // than waited for.
  if (::flock(fd_, (create ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) fail(errno == EWOULDBLOCK ? EBUSY : errno);
  // Only regular files are truncated; anything else, such as a device or pipe, is written as it
  // is.
  if (create && S_ISREG(st.st_mode)) {
    if (::fstat(fd_, &st) != 0) fail(errno);  // its size now that nobody else writes it
    if (st.st_size > 0 && ::ftruncate(fd_, 0) != 0) fail(errno);
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t n = ReadAt(pos_, buffer, count);
  pos_ += n;
  return n;
}

int64_t TFileStream::ReadAt(int64_t offset, void* buffer, int64_t count) {
  // A negative offset or a non-positive count reads nothing.
  if (count <= 0 || offset < 0) return 0;
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t r = ::pread(fd_, p + done, static_cast<size_t>(count - done), offset + done);
    // An interrupted call is retried; end of file or any other error stops the loop, and the bytes
    // gathered so far are returned.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t r = ::pwrite(fd_, p + done, static_cast<size_t>(count - done), pos_ + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  // On a short write the position still advances by the bytes that landed.
  pos_ += done;
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = pos_; break;
    case TSeekOrigin::soEnd: base = Size(); break;
  }
  int64_t target = 0;
  // Targets past the end are accepted: reading there gives 0 bytes, and writing there extends the
  // file.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  pos_ = target;
  return pos_;
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= Size()) return 0;
  int64_t n = std::min<int64_t>(count, Size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // A write past the end zero-fills the gap: with size 10 and position 20, writing four bytes
  // gives size 24 with bytes 10..19 zero.
  if (pos_ + count > Size()) data_.resize(static_cast<size_t>(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : Size();
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  pos_ = target;
  return pos_;
}

bool FileExists(const std::string& name) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts and a directory does not.
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<uint8_t> LoadFile(const std::string& name) {
  if (!FileExists(name)) return {};
  // An existing file that cannot be opened or locked raises EFOpenError here.
  TFileStream fs(name, TFileStream::Mode::OpenReadDenyWrite);
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(fs.Size(), 0)));
  // The vector is cut to what Read returned, in case the file shrank after its size was taken.
  data.resize(static_cast<size_t>(fs.Read(data.data(), static_cast<int64_t>(data.size()))));
  return data;
}

}  // namespace quenlow
