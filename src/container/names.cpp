#include "names.h"

#include <sys/stat.h>

#include <cwctype>
#include <locale>

#include "engines.h"
#include "text.h"

namespace quenlow {

namespace {

// The longest file name (one path component) the file systems take, in bytes.
constexpr size_t kMaxNameBytes = 255;

// The first at most n bytes of a UTF-8 text, never ending inside a character.
std::string Utf8Prefix(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// stem + tag + unique + ext as one file name of at most kMaxNameBytes: the stem is shortened
// first; when tag, unique and ext alone take more than half the room, stem, tag and ext are
// shortened together. The unique part (" #n") always survives, so proposals stay distinct.
std::string FitName(const std::string& stem, const std::string& tag, const std::string& unique,
                    const std::string& ext) {
  const std::string keep = tag + unique + ext;
  if (stem.size() + keep.size() <= kMaxNameBytes) return stem + keep;
  if (keep.size() <= kMaxNameBytes / 2) return Utf8Prefix(stem, kMaxNameBytes - keep.size()) + keep;
  return Utf8Prefix(stem + tag + ext, kMaxNameBytes - unique.size()) + unique;
}

// A name is taken by any directory entry: a file, a folder, a link (even one leading nowhere,
// which a new file would otherwise be written through).
bool Taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Unique(int n) { return n == 0 ? std::string() : " #" + std::to_string(n); }

}  // namespace

std::string GetNewEncryptFileName(const std::string& sourcePath) {
  std::string ext = ExtractFileExt(sourcePath);
  std::string tag = "[" + (ext.empty() ? std::string() : ext.substr(1)) + "]";
  std::string dir = ExtractFilePath(sourcePath);
  std::string stem = ChangeFileExt(ExtractFileName(sourcePath), "");
  std::string candidate;
  for (int n = 0; n == 0 || Taken(candidate); ++n) {
    candidate = dir + FitName(stem, tag, Unique(n), EncryptVideoExt);
  }
  return candidate;
}

std::string SanitizeStoredName(std::u16string_view stored) {
  std::u16string clean(stored);
  for (auto& c : clean) {
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) c = u'_';
  }
  if (clean == u"." || clean == u"..") clean = std::u16string(clean.size(), u'_');
  return Utf16ToUtf8(clean);
}

std::string GetNewDecryptFileName(const std::string& containerPath, std::u16string_view keyText) {
  return GetNewDecryptFileNameFor(containerPath, DeVideoFileName256(containerPath, keyText));
}

std::string GetNewDecryptFileNameFor(const std::string& containerPath, std::u16string_view storedName) {
  std::string stored = SanitizeStoredName(storedName);
  std::string dir = ExtractFilePath(containerPath);
  std::string name = ChangeFileExt(ExtractFileName(containerPath), "") + "_" + stored;
  std::string ext = ExtractFileExt(name);
  std::string stem = name.substr(0, name.size() - ext.size());
  std::string candidate;
  for (int n = 0; n == 0 || Taken(candidate); ++n) candidate = dir + FitName(stem, "", Unique(n), ext);
  return candidate;
}

char16_t PasswordFieldChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;  // halves of a surrogate pair stay as they are
  static const std::locale utf8 = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  wchar_t up = std::use_facet<std::ctype<wchar_t>>(utf8).toupper(static_cast<wchar_t>(c));
  return up > 0 && up <= 0xFFFF && !(up >= 0xD800 && up <= 0xDFFF) ? static_cast<char16_t>(up) : c;
}

std::optional<std::u16string> PasswordToKeyText(std::string_view typedUtf8) {
  std::u16string key = Utf8ToUtf16(typedUtf8);
  if (key.size() > kMaxKeyTextUnits) return std::nullopt;
  for (auto& c : key) c = PasswordFieldChar(c);
  return key;
}

}  // namespace quenlow
