// quenlow-crypt: encrypt, decrypt, inspect and verify containers from a terminal, with the
// same engines as the player's dialogs (the containers are byte-identical).
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "container/engines.h"
#include "container/names.h"
#include "container/text.h"

using namespace quenlow;

namespace {

enum Exit { kOk = 0, kRefused = 1, kUsage = 2, kIoError = 3, kInterrupted = 130 };

volatile sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

const char* kUsageText =
    "Usage:\n"
    "  quenlow-crypt encrypt [-p PASSWORD] [-o OUTPUT] FILE...\n"
    "  quenlow-crypt decrypt [-p PASSWORD] [-o OUTPUT] FILE...\n"
    "  quenlow-crypt info FILE...\n"
    "  quenlow-crypt verify [-p PASSWORD] FILE...\n"
    "  quenlow-crypt name [-p PASSWORD] FILE\n"
    "\n"
    "encrypt  makes a container beside each FILE (movie.mp4 -> movie[mp4].quenl)\n"
    "decrypt  restores each container beside itself (movie[mp4].quenl -> movie[mp4]_movie.mp4)\n"
    "info     prints what a container's trailer says\n"
    "verify   exits 0 when the password opens every FILE\n"
    "name     prints the source name stored in a container\n"
    "\n"
    "The password comes from -p, else from QUENLOW_PASSWORD, else it is asked on the terminal.\n"
    "Letters count as capitals; at most 16 characters. -o is allowed with a single FILE.\n"
    "Ctrl-C stops after the current chunk; the container still gets its trailer.\n"
    "\n"
    "Exit status: 0 done, 1 wrong password / not a container / file refused, 2 usage error,\n"
    "3 I/O error or damaged container, 130 interrupted.\n";

struct Args {
  std::string command;
  std::optional<std::string> password;
  std::optional<std::string> output;
  std::vector<std::string> files;
};

int Usage(const std::string& message) {
  std::cerr << "quenlow-crypt: " << message << "\n\n" << kUsageText;
  return kUsage;
}

std::string Printable(std::string s) {
  for (auto& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return s;
}

// Reads a line from the terminal without echo.
std::optional<std::string> AskTerminal(const char* prompt) {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios old {};
  bool restore = ::tcgetattr(fd, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!::write(fd, prompt, std::strlen(prompt));
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  (void)!::write(fd, "\n", 1);
  if (restore) ::tcsetattr(fd, TCSAFLUSH, &old);
  ::close(fd);
  return line;
}

// The key text, or an exit code when none can be had.
std::variant<std::u16string, int> GetKeyText(const Args& args, bool confirm) {
  std::optional<std::string> typed = args.password;
  if (!typed) {
    if (const char* env = std::getenv("QUENLOW_PASSWORD")) typed = env;
  }
  if (!typed) {
    typed = AskTerminal("Password: ");
    if (!typed) return Usage("no password: give -p PASSWORD or set QUENLOW_PASSWORD");
    if (confirm) {
      auto again = AskTerminal("Confirm password: ");
      auto a = PasswordToKeyText(*typed), b = again ? PasswordToKeyText(*again) : std::nullopt;
      if (!a || !b || *a != *b) {
        std::cerr << "quenlow-crypt: the two passwords differ\n";
        return static_cast<int>(kUsage);
      }
    }
  }
  if (typed->empty()) return Usage("the password is empty");
  auto key = PasswordToKeyText(*typed);
  if (!key) return Usage("the password is longer than 16 characters");
  return *key;
}

// Progress on a terminal: one bar per file, redrawn when the percentage changes.
class TerminalHost : public ICryptHost {
 public:
  TerminalHost(std::string label, bool show) : label_(std::move(label)), show_(show) {}
  ~TerminalHost() override {
    if (drawn_) std::fputc('\n', stderr);
  }
  std::string ProgressText(int) override { return cell_; }
  void SetProgressText(int, const std::string& text) override {
    cell_ = text;
    if (!show_) return;
    int pct = std::atoi(text.c_str());
    const int width = 30;
    int filled = pct * width / 100;
    std::fprintf(stderr, "\r%s [%s%s] %4s", label_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), ' ').c_str(), text.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  bool StopRequested() override { return g_interrupted != 0; }
  void ProcessMessages() override {}

 private:
  std::string label_;
  bool show_;
  bool drawn_ = false;
  std::string cell_ = "0%";
};

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int Fail(const std::string& file, const std::string& message, int code) {
  std::cerr << "quenlow-crypt: " << Printable(file) << ": " << message << "\n";
  return code;
}

// Why a file cannot be read as a container or a video: it is absent, or it is a folder, a
// device or a pipe (GetFileSizeEx says -1 for all of them).
int FailUnreadable(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(file, "not a regular file", kIoError);
  return Fail(file, "no such file", kIoError);
}

int ReportException(const std::string& file, const std::exception& e) {
  std::string msg = e.what();
  if (auto* se = dynamic_cast<const EStreamError*>(&e); se && !se->detail().empty() &&
                                                       msg.find(se->detail()) == std::string::npos) {
    msg += " (" + se->detail() + ")";
  }
  return Fail(file, msg, kIoError);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs an engine that writes dest. When it fails, an output this run created is removed (it
// holds an unusable part: a body without trailer, or part of a plain file), and a full disk is
// named as such.
template <class Engine>
int WriteOutput(const std::string& file, const std::string& dest, Engine engine) {
  const bool existed = PathExists(dest);
  try {
    engine();
    return 0;
  } catch (const std::exception& e) {
    const bool removed = !existed && ::unlink(dest.c_str()) == 0;
    const auto* se = dynamic_cast<const EStreamError*>(&e);
    const bool full = se && (se->detail() == std::strerror(ENOSPC) || se->detail() == std::strerror(EDQUOT));
    if (!full) {
      int rc = ReportException(file, e);
      if (removed) std::cerr << "quenlow-crypt: " << Printable(dest) << ": incomplete output removed\n";
      return rc;
    }
    return Fail(file, "the disk is full: " + Printable(dest) + " could not be written" +
                          (removed ? " and was removed" : "") + " (" + se->detail() + ")",
                kIoError);
  }
}

// Size checks shared by encrypt and decrypt; 0 when the file may be processed.
int CheckInputSize(const std::string& file) {
  int64_t size = GetFileSizeEx(file);
  if (size < 0) return FailUnreadable(file);
  if (size == 0) return Fail(file, "is an empty file and cannot be processed", kRefused);
  return 0;
}

int EncryptOne(const std::string& file, const std::optional<std::string>& output, const std::u16string& key) {
  if (int rc = CheckInputSize(file)) return rc;
  if (IsEncryptVideoFile(file)) return Fail(file, "is already an encrypted video", kRefused);
  std::string dest = output ? *output : GetNewEncryptFileName(file);
  if (SameFile(file, dest)) return Fail(file, "the output would overwrite the input", kUsage);
  TerminalHost host(ExtractFileName(file), ::isatty(STDERR_FILENO));
  if (int rc = WriteOutput(file, dest, [&] { EncryptVideoFile256(file, dest, key, 0, host); })) return rc;
  std::cout << dest << "\n";
  return 0;
}

// The body size that holds ASource bytes in whole 16-byte blocks; -1 for a source size no
// body can hold (negative, or so large that the sum overflows).
int64_t PaddedSize(int64_t ASource) {
  if (ASource < 0 || ASource > INT64_MAX - 15) return -1;
  return (ASource + 15) / 16 * 16;
}

int DecryptOne(const std::string& file, const std::optional<std::string>& output, const std::u16string& key) {
  if (int rc = CheckInputSize(file)) return rc;
  if (!IsEncryptVideoFile(file)) return Fail(file, "is not an encrypted video", kRefused);
  if (!VerifyPassword(file, key)) return Fail(file, "wrong password", kRefused);
  auto head = ReadVideoHead(file);
  std::string damage = ContainerDamage(*head, GetFileSizeEx(file));
  if (!damage.empty()) return Fail(file, "damaged container: " + damage, kIoError);
  std::string dest = output ? *output : GetNewDecryptFileName(file, key);
  if (SameFile(file, dest)) return Fail(file, "the output would overwrite the input", kUsage);
  {
    TerminalHost host(ExtractFileName(file), ::isatty(STDERR_FILENO));
    if (int rc = WriteOutput(file, dest, [&] { DecryptVideoFile256(file, dest, key, 0, host); })) return rc;
  }
  std::cout << dest << "\n";
  const int64_t whole = PaddedSize(head->SourVideoSize);
  if ((whole < 0 || head->EncryptVideoSize < whole) && !g_interrupted) {
    std::cerr << "quenlow-crypt: " << Printable(file) << ": warning: the container is incomplete (its encryption was stopped); "
              << GetFileSizeEx(dest) << " of " << head->SourVideoSize << " bytes restored\n";
  }
  return 0;
}

int Info(const std::string& file) {
  int64_t size = GetFileSizeEx(file);
  if (size < 0) return FailUnreadable(file);
  std::cout << "file: " << Printable(file) << "\n";
  if (!IsEncryptVideoFile(file)) {
    std::cout << "container: no\n";
    return kRefused;
  }
  auto head = ReadVideoHead(file);
  bool complete = ContainerDamage(*head, size).empty() &&
                  head->EncryptVideoSize == PaddedSize(head->SourVideoSize);
  std::cout << "container: yes\n"
            << "source-size: " << head->SourVideoSize << "\n"
            << "body-size: " << head->EncryptVideoSize << "\n"
            << "complete: " << (complete ? "yes" : "no") << "\n"
            << "version: " << head->Version << "\n"
            << "extension: " << Printable(ReadableUtf8(head->ExtName())) << "\n";
  return 0;
}

int Run(const Args& args) {
  const std::string& cmd = args.command;
  if (args.files.empty()) return Usage("no FILE given");
  if (args.output && args.files.size() != 1) return Usage("-o needs a single FILE");
  if (args.output && cmd != "encrypt" && cmd != "decrypt") return Usage("-o is only for encrypt and decrypt");
  if (cmd == "name" && args.files.size() != 1) return Usage("name takes a single FILE");
  if (cmd == "info" && args.password) return Usage("info takes no password");

  int worst = 0;
  auto note = [&](int rc) {
    if (rc > worst) worst = rc;
  };

  if (cmd == "info") {
    for (size_t i = 0; i < args.files.size(); ++i) {
      if (i) std::cout << "\n";
      try {
        note(Info(args.files[i]));
      } catch (const std::exception& e) {
        note(ReportException(args.files[i], e));
      }
    }
    return worst;
  }

  auto key = GetKeyText(args, cmd == "encrypt");
  if (std::holds_alternative<int>(key)) return std::get<int>(key);
  const std::u16string& keyText = std::get<std::u16string>(key);

  for (const auto& file : args.files) {
    if (g_interrupted) break;
    try {
      if (cmd == "encrypt") {
        note(EncryptOne(file, args.output, keyText));
      } else if (cmd == "decrypt") {
        note(DecryptOne(file, args.output, keyText));
      } else if (cmd == "verify") {
        if (GetFileSizeEx(file) < 0) {
          note(FailUnreadable(file));
        } else if (!IsEncryptVideoFile(file)) {
          note(Fail(file, "is not an encrypted video", kRefused));
        } else if (!VerifyPassword(file, keyText)) {
          note(Fail(file, "wrong password", kRefused));
        }
      } else {  // name
        if (GetFileSizeEx(file) < 0) return FailUnreadable(file);
        if (!IsEncryptVideoFile(file)) return Fail(file, "is not an encrypted video", kRefused);
        if (!VerifyPassword(file, keyText)) return Fail(file, "wrong password", kRefused);
        std::cout << Printable(ReadableUtf8(DeVideoFileName256(file, keyText))) << "\n";
      }
    } catch (const std::exception& e) {
      note(ReportException(file, e));
    }
  }
  if (g_interrupted) {
    std::cerr << "quenlow-crypt: interrupted\n";
    return kInterrupted;
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> raw(argv + 1, argv + argc);
  if (raw.empty()) return Usage("no command given");
  if (raw[0] == "-h" || raw[0] == "--help" || raw[0] == "help") {
    std::cout << kUsageText;
    return 0;
  }
  Args args;
  args.command = raw[0];
  if (args.command != "encrypt" && args.command != "decrypt" && args.command != "info" &&
      args.command != "verify" && args.command != "name") {
    return Usage("unknown command '" + args.command + "'");
  }
  bool optionsDone = false;
  for (size_t i = 1; i < raw.size(); ++i) {
    const std::string& a = raw[i];
    if (!optionsDone && (a == "-p" || a == "-o")) {
      if (i + 1 >= raw.size()) return Usage(a + " needs a value");
      (a == "-p" ? args.password : args.output) = raw[++i];
    } else if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && (a == "-h" || a == "--help")) {
      std::cout << kUsageText;
      return 0;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'");
    } else {
      args.files.push_back(a);
    }
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return Run(args);
}
