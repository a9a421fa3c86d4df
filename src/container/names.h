// Names of the files the dialogs and the command line create, and key texts from passwords.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

inline constexpr size_t kMaxKeyTextUnits = 16;

// The container path proposed for a plain file: dir/stem[ext].quenl, or dir/stem[ext] #n.quenl
// for the first n that names nothing in the folder, not even a folder or a dangling link
// (movie.mp4 -> movie[mp4].quenl). A name is cut to 255 bytes, keeping the tag, " #n" and
// the extension.
std::string GetNewEncryptFileName(const std::string& sourcePath);

// A stored source name made safe to use as one file-name component: separators, control
// characters and NUL become '_', and "." or ".." cannot result.
std::string SanitizeStoredName(std::u16string_view stored);

// The plain-file path proposed for a container: the container path without its extension,
// "_", and the (sanitised) stored name; " #n" goes before the extension on collision
// (movie[mp4].quenl holding movie.mp4 -> movie[mp4]_movie.mp4, movie[mp4]_movie #1.mp4), by the
// rules of GetNewEncryptFileName for taken and long names.
std::string GetNewDecryptFileName(const std::string& containerPath, std::u16string_view keyText);
// The same for a stored name already read (a format 2 container's name record).
std::string GetNewDecryptFileNameFor(const std::string& containerPath, std::u16string_view storedName);

// The key text a password field delivers for what the user typed: letters in capitals (one
// code unit at a time), at most 16 UTF-16 code units. Nothing when the text is longer.
std::optional<std::u16string> PasswordToKeyText(std::string_view typedUtf8);
// One code unit as the password field shows it (capital letter or unchanged).
char16_t PasswordFieldChar(char16_t c);

}  // namespace quenlow
