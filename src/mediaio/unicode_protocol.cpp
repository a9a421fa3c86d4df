/*
 * Implements the "unicode" file protocol over POSIX descriptors, together with UTF-8/UTF-16
 * file-name conversion. unicode_open strips the protocol name and tag from the URL, and FileOpenW
 * opens and locks the file. The descriptor is then kept in priv_data for read, write, seek and
 * close. InstallUnicodeProtocol hooks registration into the library loader.
 */
#include "mediaio/unicode_protocol.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "mediart/ffload.h"
#include "utf/utf.h"

namespace quenlow {

std::string ffmpeg_filename(std::u16string_view AFileName) { return Utf16ToUtf8(AFileName); }

std::u16string wide_filename(const char* AFileName) {
  return AFileName ? Utf8ToUtf16(AFileName) : std::u16string();
}

std::u16string extract_utf8_filename(const char* AFileName) {
  std::u16string name = wide_filename(AFileName);
  // "unicode:tag:/a:b.mp4" gives "/a:b.mp4", so colons after the second stay in the name. When a
  // colon is missing, that pass removes nothing.
  for (int i = 0; i < 2; ++i) {
    const size_t colon = name.find(u':');
    if (colon != std::u16string::npos) name.erase(0, colon + 1);
  }
  return name;
}

int FileOpenW(std::u16string_view FileName, int flags) {
  const std::string path = Utf16ToUtf8(FileName);
  const bool write = (flags & AVIO_FLAG_WRITE) != 0;
  // No O_TRUNC here: truncation waits until the lock below is held, so a file another opener locks
  // is refused unchanged.
  const int mode = write ? ((flags & AVIO_FLAG_READ) ? O_RDWR : O_WRONLY) | O_CREAT : O_RDONLY;
  const int fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // The descriptor is closed first and errno set afterwards, because close may overwrite errno.
  auto fail = [fd](int err) {
    ::close(fd);
    errno = err;
    return -1;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  // open can succeed on a directory in read-only mode, so directories are refused here with
  // EISDIR.
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // With LOCK_NB a held lock fails at once instead of waiting, and that case is reported as EBUSY.
  if (::flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  // Only a file that holds something is cut (after the lock): ext4 flushes a file truncated to
  // zero at its close.
  if (write && S_ISREG(st.st_mode)) {
    // The size is read again under the lock, since it may have changed after the first fstat.
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) return fail(errno);
  }
  return fd;
}

namespace {

// priv_data holds the descriptor + 1, so that an empty context holds no descriptor at all.
int HandleOf(TURLContext* h) {
  // Descriptor 0 is stored as 1. A null priv_data yields -1, so unicode_close on a context never
  // opened returns -1.
  return static_cast<int>(reinterpret_cast<intptr_t>(h->priv_data)) - 1;
}

}  // namespace

int unicode_open(TURLContext* h, const char* filename, int flags) {
  const int fd = FileOpenW(extract_utf8_filename(filename), flags);
  // Any failure to open is reported as -2, whatever errno says.
  if (fd < 0) return -2;
  h->priv_data = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
  return 0;
}

int unicode_read(TURLContext* h, unsigned char* buf, int size) {
  if (size < 0) return -1;
  ssize_t r;
  do {
    r = ::read(HandleOf(h), buf, static_cast<size_t>(size));
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : static_cast<int>(r);
}

int unicode_write(TURLContext* h, const unsigned char* buf, int size) {
  if (size < 0) return -1;
  ssize_t r;
  do {
    r = ::write(HandleOf(h), buf, static_cast<size_t>(size));
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : static_cast<int>(r);
}

int64_t unicode_seek(TURLContext* h, int64_t pos, int whence) {
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(HandleOf(h), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  // Only the three classic move methods (the system knows more, this protocol does not).
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  const off_t r = ::lseek(HandleOf(h), static_cast<off_t>(pos), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int unicode_close(TURLContext* h) {
  const int fd = HandleOf(h);
  if (fd < 0) return -1;
  const int r = ::close(fd);
  // Clearing priv_data makes a second close see descriptor -1 and return -1.
  h->priv_data = nullptr;
  return r == 0 ? 0 : -1;
}

const TURLProtocol unicode_protocol = {
    "unicode", unicode_open, unicode_read, unicode_write, unicode_seek, unicode_close,
};

void register_unicode_protocol() { RegisterProtocol(&unicode_protocol); }

void InstallUnicodeProtocol() {
  // The hook is set before the check, so later loads of the library register the protocol too.
  LoadHooks().RegisterUnicodeProtocol = register_unicode_protocol;
  if (FFLoader().Loaded(TLibrary::avFormat)) register_unicode_protocol();
}

}  // namespace quenlow
