#include "player/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace quenlow {

namespace {

// The local path AName stands for, or empty when AName is a URL of another scheme.
std::string LocalPath(const std::string& AName) {
  if (AName.rfind("file:", 0) == 0) return AName.substr(5);
  // A scheme is a letter followed by letters, digits, '+', '-' or '.', then ':'.
  size_t i = 0;
  while (i < AName.size() && (std::isalnum(static_cast<unsigned char>(AName[i])) ||
                              AName[i] == '+' || AName[i] == '-' || AName[i] == '.'))
    ++i;
  if (i > 0 && i < AName.size() && AName[i] == ':' &&
      std::isalpha(static_cast<unsigned char>(AName[0])))
    return std::string();
  return AName;
}

}  // namespace

int OpenNamedPipe(const std::string& AName, std::string& AURL) {
  const std::string path = LocalPath(AName);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  AURL = "pipe:" + std::to_string(fd);
  return fd;
}

}  // namespace quenlow
