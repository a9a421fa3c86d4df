#include "names.h"

#include <cwctype>
#include <locale>

#include "engines.h"
#include "text.h"

namespace quenlow {

std::string GetNewEncryptFileName(const std::string& sourcePath) {
  std::string ext = ExtractFileExt(sourcePath);
  std::string tag = "[" + (ext.empty() ? std::string() : ext.substr(1)) + "]";
  std::string stem = ExtractFilePath(sourcePath) + ChangeFileExt(ExtractFileName(sourcePath), "") + tag;
  std::string candidate = stem + EncryptVideoExt;
  for (int n = 1; FileExists(candidate); ++n) candidate = stem + " #" + std::to_string(n) + EncryptVideoExt;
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
  std::string stored = SanitizeStoredName(DeVideoFileName256(containerPath, keyText));
  std::string base = ChangeFileExt(containerPath, "") + "_" + stored;
  std::string candidate = base;
  for (int n = 1; FileExists(candidate) || std::string_view(candidate).ends_with("/"); ++n) {
    candidate = ChangeFileExt(base, "") + " #" + std::to_string(n) + ExtractFileExt(candidate);
  }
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
