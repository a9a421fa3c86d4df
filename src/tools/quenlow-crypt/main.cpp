// quenlow-crypt: encrypt, decrypt, inspect and verify containers from a terminal, with the
// same engines as the player's dialogs (the containers are byte-identical).
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <sys/stat.h>

#include <sodium.h>

#include <algorithm>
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

#include <QString>

#include "container/engines.h"
#include "container/format2.h"
#include "container/names.h"
#include "container/reader.h"
#include "container/text.h"

using namespace quenlow;

namespace {

// Run reports the largest code met over all files, so the ordering matters: refused (1) is below
// usage (2), which is below I/O (3). 130 is the shell's code for a stop by SIGINT.
enum Exit { kOk = 0, kRefused = 1, kUsage = 2, kIoError = 3, kInterrupted = 130 };

// Set only by the signal handler; read between files, after conversions and by
// TerminalHost::StopRequested, which the engines poll.
volatile sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

const char* kUsageText =
    "Usage:\n"
    "  quenlow-crypt encrypt [-p PASSWORD] [-o OUTPUT] [--format 2 [--kdf-passes N] [--kdf-memory MIB]] FILE...\n"
    "  quenlow-crypt decrypt [-p PASSWORD] [-o OUTPUT] FILE...\n"
    "  quenlow-crypt info FILE...\n"
    "  quenlow-crypt verify [-p PASSWORD] FILE...\n"
    "  quenlow-crypt name [-p PASSWORD] FILE\n"
    "  quenlow-crypt convert --format 2 [-p PASSWORD] FILE.quenl...\n"
    "\n"
    "encrypt  makes a container beside each FILE (movie.mp4 -> movie[mp4].quenl)\n"
    "decrypt  restores each container beside itself (movie[mp4].quenl -> movie[mp4]_movie.mp4)\n"
    "info     prints what a container's trailer says\n"
    "verify   exits 0 when the password opens every FILE (format 2: and every chunk checks)\n"
    "name     prints the source name stored in a container\n"
    "convert  turns a format 1 container into a format 2 one in place; the old file is kept\n"
    "         until the new one verifies, and no plain data is written to disk\n"
    "\n"
    "The password comes from -p, else from QUENLOW_PASSWORD, else it is asked on the terminal.\n"
    "Format 1 (the default, compatible): letters count as capitals; at most 16 characters.\n"
    "Format 2 (strong: Argon2id and authenticated chunks): 1 to 256 bytes of UTF-8, case kept.\n"
    "decrypt, info, verify and name tell the two formats apart by themselves.\n"
    "-o is allowed with a single FILE.\n"
    "Ctrl-C stops after the current chunk; the container still gets its trailer.\n"
    "\n"
    "Exit status: 0 done, 1 wrong password / not a container / file refused, 2 usage error,\n"
    "3 I/O error or damaged container, 130 interrupted.\n";

// The parsed command line. The format is 1 unless --format is given, and kdf keeps f2::KdfParams
// defaults unless --kdf-passes or --kdf-memory change it.
struct Args {
  std::string command;
  std::optional<std::string> password;
  std::optional<std::string> output;
  std::vector<std::string> files;
  int format = 1;
  f2::KdfParams kdf;
};

// Returns kUsage, so callers can return its result directly.
int Usage(const std::string& message) {
  std::cerr << "quenlow-crypt: " << message << "\n\n" << kUsageText;
  return kUsage;
}

// Control bytes (below 0x20 and 0x7F) become '?', so a file name cannot emit terminal controls;
// bytes from 0x80 up pass, so UTF-8 names print. Example: "a\tb" becomes "a?b".
std::string Printable(std::string s) {
  for (auto& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return s;
}

// Reads a line from the terminal without echo.
std::optional<std::string> AskTerminal(const char* prompt) {
  // Opens the controlling terminal directly, so the prompt still works when stdin or stdout is
  // redirected. Without a terminal it returns nothing, and GetTyped reports a usage error.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios old {};
  // Echo is turned off only when the current settings could be read, so that they can be put back.
  bool restore = ::tcgetattr(fd, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!::write(fd, prompt, std::strlen(prompt));
  // Reads one byte at a time up to a newline or end of input; the newline is not kept.
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  (void)!::write(fd, "\n", 1);
  // Restores echo before closing, so the terminal is not left silent.
  if (restore) ::tcsetattr(fd, TCSAFLUSH, &old);
  ::close(fd);
  return line;
}

// The typed password as format 2 takes it: NFC, 1 to 256 bytes of UTF-8.
std::optional<std::string> Format2Password(const std::string& typed) {
  // fromUtf8 replaces invalid sequences. If re-encoding does not give back the same bytes, the
  // input was not valid UTF-8 and is refused.
  const QString text = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
  if (text.toUtf8() != QByteArray(typed.data(), static_cast<qsizetype>(typed.size()))) return std::nullopt;
  // NFC makes composed and decomposed spellings of the same text give the same password bytes.
  std::string nfc = text.normalized(QString::NormalizationForm_C).toStdString();
  if (!f2::PasswordAllowed(nfc)) return std::nullopt;
  return nfc;
}

// What the user typed, or an exit code when nothing can be had.
std::variant<std::string, int> GetTyped(const Args& args, bool confirm) {
  // Precedence: -p first, then QUENLOW_PASSWORD, then the terminal. Confirmation is asked only on
  // the terminal.
  std::optional<std::string> typed = args.password;
  if (!typed) {
    if (const char* env = std::getenv("QUENLOW_PASSWORD")) typed = env;
  }
  if (!typed) {
    typed = AskTerminal("Password: ");
    if (!typed) return Usage("no password: give -p PASSWORD or set QUENLOW_PASSWORD");
    if (confirm) {
      auto again = AskTerminal("Confirm password: ");
      // For format 1 the two entries must give the same key text, and one that has none fails.
      auto a = PasswordToKeyText(*typed), b = again ? PasswordToKeyText(*again) : std::nullopt;
      if (args.format == 2) {
        // For format 2 the entries are compared by their normalised forms. On a match a and b get
        // the same non-empty optional, otherwise both are empty, so the test below covers both
        // formats.
        a = again && Format2Password(*typed) == Format2Password(*again) ? std::optional<std::u16string>(u"") : std::nullopt;
        b = a;
      }
      if (!a || !b || *a != *b) {
        std::cerr << "quenlow-crypt: the two passwords differ\n";
        return static_cast<int>(kUsage);
      }
    }
  }
  // An empty password is refused for every command and format.
  if (typed->empty()) return Usage("the password is empty");
  if (args.format == 2 && !Format2Password(*typed)) return Usage("the password is longer than 256 bytes or no UTF-8 text");
  // Other commands take any password: each file's format decides which rule it must meet.
  if (args.command == "encrypt" && args.format == 1 && !PasswordToKeyText(*typed))
    return Usage("the password is longer than 16 characters");
  return *typed;
}

// Progress on a terminal: one bar per file, redrawn when the percentage changes.
class TerminalHost : public ICryptHost {
 public:
  // show is false when stderr is not a terminal; the text is still kept for ProgressText.
  TerminalHost(std::string label, bool show) : label_(std::move(label)), show_(show) {}
  // Ends the bar's line, so later messages start on a fresh line.
  ~TerminalHost() override {
    if (drawn_) std::fputc('\n', stderr);
  }
  // Returns the last text set; the int argument is ignored.
  std::string ProgressText(int) override { return cell_; }
  void SetProgressText(int, const std::string& text) override {
    cell_ = text;
    if (!show_) return;
    // atoi reads the leading number of text such as "42%". Example: 42 * 30 / 100 gives 12 filled
    // cells.
    int pct = std::atoi(text.c_str());
    const int width = 30;
    int filled = pct * width / 100;
    std::fprintf(stderr, "\r%s [%s%s] %4s", label_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), ' ').c_str(), text.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  // Engines poll this, so a signal stops work at their next check.
  bool StopRequested() override { return g_interrupted != 0; }
  void ProcessMessages() override {}

 private:
  std::string label_;
  bool show_;
  bool drawn_ = false;
  std::string cell_ = "0%";
};

// Compares device and inode, so a second name or hard link for the input is caught. It is false
// when either path cannot be stat'ed, for example an output that does not exist yet.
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

// A damaged format 2 container gets its own message naming the failing part. Otherwise a stream
// error's detail is appended unless the message already contains it; every case exits with
// kIoError.
int ReportException(const std::string& file, const std::exception& e) {
  if (auto* d = dynamic_cast<const f2::EDamaged*>(&e)) {
    return Fail(file, std::string(f2::kDamagedMessage) + " (damaged container: the " + d->Where() + " fails its check)",
                kIoError);
  }
  std::string msg = e.what();
  if (auto* se = dynamic_cast<const EStreamError*>(&e); se && !se->detail().empty() &&
                                                       msg.find(se->detail()) == std::string::npos) {
    msg += " (" + se->detail() + ")";
  }
  return Fail(file, msg, kIoError);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat, so a dangling symbolic link also counts as existing and is not removed on failure.
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs an engine that writes dest. When it fails, an output this run created is removed (it
// holds an unusable part: a body without trailer, or part of a plain file), and a full disk is
// named as such.
template <class Engine>
int WriteOutput(const std::string& file, const std::string& dest, Engine engine) {
  // Checked before the engine runs, so only an output this run created is unlinked after a
  // failure.
  const bool existed = PathExists(dest);
  try {
    engine();
    return 0;
  } catch (const std::exception& e) {
    const bool removed = !existed && ::unlink(dest.c_str()) == 0;
    const auto* se = dynamic_cast<const EStreamError*>(&e);
    // A full disk is recognised by the detail text being the strerror text of ENOSPC or EDQUOT.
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
  // Negative means unreadable; an empty file is refused with kRefused rather than kIoError.
  int64_t size = GetFileSizeEx(file);
  if (size < 0) return FailUnreadable(file);
  if (size == 0) return Fail(file, "is an empty file and cannot be processed", kRefused);
  return 0;
}

int EncryptOne(const std::string& file, const Args& args, const std::string& typed) {
  if (int rc = CheckInputSize(file)) return rc;
  // Both formats are refused, so a container is never encrypted a second time.
  if (IsEncryptVideoFile(file) || f2::IsFormat2File(file)) return Fail(file, "is already an encrypted video", kRefused);
  std::string dest = args.output ? *args.output : GetNewEncryptFileName(file);
  if (SameFile(file, dest)) return Fail(file, "the output would overwrite the input", kUsage);
  TerminalHost host(ExtractFileName(file), ::isatty(STDERR_FILENO));
  auto engine = [&] {
    if (args.format == 2) {
      // GetTyped has already refused passwords that fail these conversions for encrypt, so the
      // optionals hold values.
      f2::EncryptFile(file, dest, *Format2Password(typed), args.kdf, 0, host);
    } else {
      EncryptVideoFile256(file, dest, *PasswordToKeyText(typed), 0, host);
    }
  };
  if (int rc = WriteOutput(file, dest, engine)) return rc;
  // Only output names go to stdout; messages and progress go to stderr.
  std::cout << dest << "\n";
  return 0;
}

// The body size that holds ASource bytes in whole 16-byte blocks; -1 for a source size no
// body can hold (negative, or so large that the sum overflows).
int64_t PaddedSize(int64_t ASource) {
  // Rounds up to a multiple of 16: 17 gives 32, 32 stays 32, 0 gives 0. The upper check keeps
  // ASource + 15 from overflowing.
  if (ASource < 0 || ASource > INT64_MAX - 15) return -1;
  return (ASource + 15) / 16 * 16;
}

// A format 2 container unlocked by the typed password; nothing (after the message) when the
// password does not open it. Raises f2::EDamaged for a damaged header or name record.
std::unique_ptr<f2::Reader> UnlockFormat2(const std::string& file, const std::string& typed, int& rc) {
  auto reader = f2::Reader::ForFile(file);
  auto pw = Format2Password(typed);
  // A password with no format 2 form is reported as a wrong password, the same as one that fails
  // to unlock.
  if (!pw || !reader->Unlock(*pw)) {
    rc = Fail(file, "wrong password", kRefused);
    return nullptr;
  }
  return reader;
}

void WarnIncomplete(const std::string& file, const std::string& dest, int64_t sourceSize) {
  std::cerr << "quenlow-crypt: " << Printable(file) << ": warning: the container is incomplete (its encryption was stopped); "
            << GetFileSizeEx(dest) << " of " << sourceSize << " bytes restored\n";
}

int DecryptFormat2(const std::string& file, const std::optional<std::string>& output, const std::string& typed) {
  int rc = 0;
  auto reader = UnlockFormat2(file, typed, rc);
  if (!reader) return rc;
  // Without -o, the output name is built from the source name stored in the container.
  std::string dest = output ? *output : GetNewDecryptFileNameFor(file, Utf8ToUtf16(reader->Name()));
  if (SameFile(file, dest)) return Fail(file, "the output would overwrite the input", kUsage);
  {
    // The host is scoped, so its destructor ends the bar line before the output name is printed.
    TerminalHost host(ExtractFileName(file), ::isatty(STDERR_FILENO));
    if (int rc2 = WriteOutput(file, dest, [&] { f2::DecryptFile(*reader, dest, 0, host); })) return rc2;
  }
  std::cout << dest << "\n";
  // A plain size below the source size means the container's encryption was stopped. The warning
  // is skipped when this run was interrupted.
  if (reader->PlainSize() < reader->SourceSize() && !g_interrupted) WarnIncomplete(file, dest, reader->SourceSize());
  return 0;
}

// Reads every chunk of an unlocked format 2 container (each is checked); the plain bytes are
// hashed into sum when one is given.
void CheckAllChunks(f2::Reader& reader, unsigned char* sum) {
  // Hashes with the libsodium generic hash at 32 bytes. Reading each chunk is what checks it, so
  // the loop runs even when sum is null, as for verify.
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, 32);
  for (int64_t i = 0; i < reader.ChunkCount(); ++i) {
    const auto& c = reader.Chunk(i);
    crypto_generichash_update(&st, c.data(), c.size());
  }
  unsigned char out[32];
  crypto_generichash_final(&st, out, 32);
  if (sum) std::memcpy(sum, out, 32);
}

int DecryptOne(const std::string& file, const std::optional<std::string>& output, const std::string& typed) {
  if (int rc = CheckInputSize(file)) return rc;
  if (f2::IsFormat2File(file)) return DecryptFormat2(file, output, typed);
  if (!IsEncryptVideoFile(file)) return Fail(file, "is not an encrypted video", kRefused);
  auto keyText = PasswordToKeyText(typed);
  // Format 1 checks the password before reading the header.
  if (!keyText || !VerifyPassword(file, *keyText)) return Fail(file, "wrong password", kRefused);
  const std::u16string& key = *keyText;
  auto head = ReadVideoHead(file);
  // An empty text means ContainerDamage found nothing wrong.
  std::string damage = ContainerDamage(*head, GetFileSizeEx(file));
  if (!damage.empty()) return Fail(file, "damaged container: " + damage, kIoError);
  std::string dest = output ? *output : GetNewDecryptFileName(file, key);
  if (SameFile(file, dest)) return Fail(file, "the output would overwrite the input", kUsage);
  {
    TerminalHost host(ExtractFileName(file), ::isatty(STDERR_FILENO));
    if (int rc = WriteOutput(file, dest, [&] { DecryptVideoFile256(file, dest, key, 0, host); })) return rc;
  }
  std::cout << dest << "\n";
  // Example: a 100-byte source pads to 112, so a 64-byte body is incomplete. A source size with no
  // padded size counts as incomplete too.
  const int64_t whole = PaddedSize(head->SourVideoSize);
  if ((whole < 0 || head->EncryptVideoSize < whole) && !g_interrupted) {
    std::cerr << "quenlow-crypt: " << Printable(file) << ": warning: the container is incomplete (its encryption was stopped); "
              << GetFileSizeEx(dest) << " of " << head->SourVideoSize << " bytes restored\n";
  }
  return 0;
}

// Format 1 -> format 2 in place: the plain bytes go from the old container's reader straight into
// the new container (never to disk); the new file replaces the old one only once it opens with
// the password and its plain bytes hash as the old ones did.
int ConvertOne(const std::string& file, const Args& args, const std::string& typed) {
  if (int rc = CheckInputSize(file)) return rc;
  if (f2::IsFormat2File(file)) return Fail(file, "is already a format 2 container", kRefused);
  if (!IsEncryptVideoFile(file)) return Fail(file, "is not an encrypted video", kRefused);
  auto keyText = PasswordToKeyText(typed);
  if (!keyText || !VerifyPassword(file, *keyText)) return Fail(file, "wrong password", kRefused);
  auto head = ReadVideoHead(file);
  std::string damage = ContainerDamage(*head, GetFileSizeEx(file));
  if (!damage.empty()) return Fail(file, "damaged container: " + damage, kIoError);
  // Only a complete format 1 body is converted; a stopped one has to be decrypted instead.
  if (head->EncryptVideoSize != PaddedSize(head->SourVideoSize)) {
    return Fail(file, "the container is incomplete (its encryption was stopped); decrypt it instead", kRefused);
  }
  // The temporary file sits beside the original, so the final rename stays on one file system and
  // replaces the old file in one step.
  const std::string tmp = file + ".converting";
  // An existing temporary file is never overwritten.
  if (PathExists(tmp)) return Fail(file, Printable(tmp) + " is in the way", kRefused);
  // convert requires --format 2, so GetTyped has already checked this conversion.
  const std::string pw = *Format2Password(typed);

  // The reader's fields must be set before ESAOpen, which opens the old container for reading.
  TDecryptingReader old;
  old.FVideoFileName = file;
  old.FIsEncryptVideo = true;
  old.FPlayPswdStr = *keyText;
  old.ESAOpen();
  const int64_t size = head->SourVideoSize;
  int64_t left = size;
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, 32);
  // Called by EncryptTo for plain bytes. It reads at most n, what is left and 1 MiB, and hashes
  // what it gets; 0 ends the stream. Example: n = 4 MiB with 300000 bytes left reads 300000.
  auto read = [&](uint8_t* b, int64_t n) -> int64_t {
    const auto want = static_cast<int32_t>(std::min<int64_t>({n, left, 1 << 20}));
    if (want <= 0) return 0;
    const int32_t got = old.ESARead(b, want);
    if (got <= 0) return 0;
    crypto_generichash_update(&st, b, static_cast<size_t>(got));
    left -= got;
    return got;
  };
  // The new container stores the source name decrypted from the old one.
  const std::string name = Utf16ToUtf8(DeVideoFileName256(file, *keyText));
  {
    TerminalHost host(ExtractFileName(file), ::isatty(STDERR_FILENO));
    if (int rc = WriteOutput(file, tmp, [&] { f2::EncryptTo(read, size, name, tmp, pw, args.kdf, 0, host); })) return rc;
  }
  old.ESAClose();
  unsigned char before[32], after[32];
  crypto_generichash_final(&st, before, 32);
  bool same = false;
  try {
    auto reader = f2::Reader::ForFile(tmp);
    // The new file must unlock with the same password, report the old source size as both plain
    // and source size, and hash to the same 32 bytes.
    same = reader->Unlock(pw) && reader->PlainSize() == size && reader->SourceSize() == size;
    if (same) CheckAllChunks(*reader, after);
    same = same && std::memcmp(before, after, 32) == 0;
  } catch (const std::exception&) {
    same = false;
  }
  // The temporary file is removed and the old container stays when the check fails or the run was
  // interrupted.
  if (!same || g_interrupted) {
    ::unlink(tmp.c_str());
    if (g_interrupted) return kInterrupted;
    return Fail(file, "the new container did not verify; the old one is kept", kIoError);
  }
  struct stat st0 {};
  // Copies the old file's permission bits to the new one before it takes the old name.
  if (::stat(file.c_str(), &st0) == 0) ::chmod(tmp.c_str(), st0.st_mode & 07777);
  // rename replaces the old container in one step; on failure the errno is saved before unlink can
  // change it.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Fail(file, std::string("cannot replace the old container: ") + std::strerror(e), kIoError);
  }
  std::cout << file << "\n";
  return 0;
}

// Format 2 shows what its header holds without a password, while the name and source size stay
// encrypted. Format 1 prints its trailer fields and judges completeness as DecryptOne does.
int Info(const std::string& file) {
  int64_t size = GetFileSizeEx(file);
  if (size < 0) return FailUnreadable(file);
  std::cout << "file: " << Printable(file) << "\n";
  if (f2::IsFormat2File(file)) {
    auto reader = f2::Reader::ForFile(file);
    const auto kdf = reader->GetHeader().Kdf();
    std::cout << "container: yes\n"
              << "format: 2\n"
              << "chunks: " << reader->ChunkCount() << "\n"
              << "body-size: " << reader->PlainSize() << "\n"
              << "kdf: argon2id, " << kdf.passes << " passes, " << kdf.memoryKiB << " KiB\n"
              << "name and source size: encrypted (decrypt or name shows them)\n";
    return 0;
  }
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

  // Keeps the largest code. Example: one file refused (1) and one with an I/O error (3) give 3.
  int worst = 0;
  auto note = [&](int rc) {
    if (rc > worst) worst = rc;
  };

  // info runs before any password is sought, so it never prompts.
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

  auto got = GetTyped(args, cmd == "encrypt");
  if (std::holds_alternative<int>(got)) return std::get<int>(got);
  const std::string& typed = std::get<std::string>(got);
  // The format 1 key text, used by the verify and name branches.
  auto keyText = PasswordToKeyText(typed).value_or(u"");

  for (const auto& file : args.files) {
    // After a signal, no further file is started.
    if (g_interrupted) break;
    try {
      if (cmd == "encrypt") {
        note(EncryptOne(file, args, typed));
      } else if (cmd == "decrypt") {
        note(DecryptOne(file, args.output, typed));
      } else if (cmd == "convert") {
        note(ConvertOne(file, args, typed));
      } else if (cmd == "verify") {
        // A file that passes every check leaves the result unchanged; success adds nothing.
        if (GetFileSizeEx(file) < 0) {
          note(FailUnreadable(file));
        } else if (f2::IsFormat2File(file)) {
          int rc = 0;
          if (auto reader = UnlockFormat2(file, typed, rc)) CheckAllChunks(*reader, nullptr);
          note(rc);
        } else if (!IsEncryptVideoFile(file)) {
          note(Fail(file, "is not an encrypted video", kRefused));
        } else if (!VerifyPassword(file, keyText)) {
          note(Fail(file, "wrong password", kRefused));
        }
      } else {  // name
        // name takes a single file, so it returns at once instead of collecting a worst code.
        if (GetFileSizeEx(file) < 0) return FailUnreadable(file);
        if (f2::IsFormat2File(file)) {
          int rc = 0;
          auto reader = UnlockFormat2(file, typed, rc);
          if (!reader) return rc;
          std::cout << Printable(ReadableUtf8(std::string_view(reader->Name()))) << "\n";
          continue;
        }
        if (!IsEncryptVideoFile(file)) return Fail(file, "is not an encrypted video", kRefused);
        if (!VerifyPassword(file, keyText)) return Fail(file, "wrong password", kRefused);
        std::cout << Printable(ReadableUtf8(DeVideoFileName256(file, keyText))) << "\n";
      }
    } catch (const std::exception& e) {
      note(ReportException(file, e));
    }
  }
  // An interruption overrides every other result.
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
      args.command != "verify" && args.command != "name" && args.command != "convert") {
    return Usage("unknown command '" + args.command + "'");
  }
  bool optionsDone = false, formatGiven = false, kdfGiven = false;
  for (size_t i = 1; i < raw.size(); ++i) {
    const std::string& a = raw[i];
    // Options are recognised until "--"; after it, every argument is a file, even one that starts
    // with '-'.
    if (!optionsDone && (a == "-p" || a == "-o")) {
      if (i + 1 >= raw.size()) return Usage(a + " needs a value");
      (a == "-p" ? args.password : args.output) = raw[++i];
    } else if (!optionsDone && (a == "--format" || a == "--kdf-passes" || a == "--kdf-memory")) {
      if (i + 1 >= raw.size()) return Usage(a + " needs a value");
      const std::string& v = raw[++i];
      char* end = nullptr;
      // A leading '-' is rejected separately because strtoul accepts negative numbers and wraps
      // them. Trailing characters or an empty value are refused as well.
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end || v[0] == '-') return Usage(a + " needs a number");
      if (a == "--format") {
        if (n != 1 && n != 2) return Usage("--format is 1 or 2");
        args.format = static_cast<int>(n);
        formatGiven = true;
      } else if (a == "--kdf-passes") {
        if (n < f2::kMinPasses || n > f2::kMaxPasses) return Usage("--kdf-passes is 1 to 16");
        args.kdf.passes = static_cast<uint32_t>(n);
        kdfGiven = true;
      } else {
        if (n < 1 || n > f2::kMaxMemoryKiB / 1024) return Usage("--kdf-memory is 1 to 1024 (MiB)");
        // MiB become KiB: 64 gives 65536.
        args.kdf.memoryKiB = static_cast<uint32_t>(n * 1024);
        kdfGiven = true;
      }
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

  // These checks run after parsing, so options may appear in any order.
  if (formatGiven && args.command != "encrypt" && args.command != "convert")
    return Usage("--format is only for encrypt and convert");
  if (args.command == "convert" && args.format != 2) return Usage("convert needs --format 2");
  if (kdfGiven && args.format != 2) return Usage("--kdf-passes and --kdf-memory are for --format 2");
  // Checked even when no --kdf option was given, so the defaults must pass too.
  if (!f2::KdfAccepted(args.kdf)) return Usage("--kdf-passes times --kdf-memory is at most 3072 (MiB)");

  // SIGINT and SIGTERM only set g_interrupted; the work in progress checks the flag and stops at
  // its own pace.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return Run(args);
}
