/*
 * ASCII-only case helpers, upper-case hex and file-name splitting on '/' alone; non-ASCII code
 * units pass through unchanged.
 */
#include "text.h"

namespace quenlow {

std::string BytesToHex(const unsigned char* data, size_t len) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Each byte gives two digits, high nibble first: {0xAB, 0x01} gives "AB01".
  std::string out(len * 2, '0');
  for (size_t i = 0; i < len; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  return out;
}

template <typename S>
static S UpperImpl(S s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<typename S::value_type>(c - 'a' + 'A');
  }
  return s;
}

std::string AsciiUpper(std::string s) { return UpperImpl(std::move(s)); }
std::u16string AsciiUpper(std::u16string s) { return UpperImpl(std::move(s)); }

template <typename V>
static bool SameTextImpl(V a, V b) {
  // Lengths are compared first, and letters fold one code unit at a time, so "abc" matches "ABC"
  // but accented letters must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<decltype(x)>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<decltype(y)>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) { return SameTextImpl(a, b); }
bool SameTextAscii(std::string_view a, std::string_view b) { return SameTextImpl(a, b); }

std::string ExtractFilePath(const std::string& path) {
  auto p = path.find_last_of('/');
  // The directory keeps its '/': "/a/b.txt" gives "/a/", and a bare "b.txt" gives an empty text.
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileExt(const std::string& path) {
  auto dot = path.find_last_of('.');
  auto sep = path.find_last_of('/');
  // A dot inside a directory name is no extension: "/a.b/c" gives an empty text, while ".bashrc"
  // is all extension.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  auto dot = path.find_last_of('.');
  auto sep = path.find_last_of('/');
  // Without an extension, ext is appended: "dir/movie" with ".quenl" gives "dir/movie.quenl", and
  // "dir/movie.mp4" gives the same.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace quenlow
