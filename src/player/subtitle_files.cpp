/*
 * Converts subtitle file bytes into UTF-8 text and finds the subtitle files that sit beside a
 * video. SubtitleTextToUTF8 picks an encoding in this order: a byte-order mark, then a UTF-8
 * validity check, then GB18030 as the fallback. It converts through iconv and accepts the result
 * only if it holds no control characters other than tab and line ends. SubtitleBaseName and
 * ContainerSubtitleBaseNames turn media paths into base names. FindSubtitleFiles matches each base
 * name against the entries of its directory, using IsSubtitleFileName and the order of
 * kSubtitleExtensions.
 */
#include "player/subtitle_files.h"

#include <dirent.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace quenlow {

namespace {

// Walks the bytes one sequence at a time; the lead byte gives the length and the first payload
// bits, and each continuation byte adds six bits. Example: E2 82 AC builds 0x02, then 0x82, then
// 0x20AC, which is at least 0x800 and so accepted.
bool ValidUTF8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      i++;
      continue;
    }
    int len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off at the end of the input fails here, before any read past the end.
    if (i + len > n) return false;
    for (int k = 1; k < len; k++) {
      const auto t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    // kMin is the smallest code point each length may encode, so overlong forms are rejected; for
    // example, C0 80 decodes to 0 and is below 0x80. Surrogates and values above 0x10FFFF are
    // rejected as well.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> Convert(const char* AFrom, std::string_view AIn) {
  iconv_t cd = iconv_open("UTF-8", AFrom);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Output room is twice the input plus slack.
  std::string out(AIn.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(AIn.data());
  size_t inLeft = AIn.size();
  char* o = out.data();
  size_t outLeft = out.size();
  // Success needs three things: the conversion returns no error, every input byte is consumed, and
  // the final flush call (null input) writes any closing state.
  const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) &&
                  inLeft == 0 && iconv(cd, nullptr, nullptr, &o, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  // outLeft is the unused tail, so this keeps only the bytes iconv wrote.
  out.resize(out.size() - outLeft);
  return out;
}

// Rejects C0 controls other than tab, LF and CR, and also DEL. NUL bytes from BOM-less UTF-16 end
// up here, because that text passes the UTF-8 check.
bool PlainText(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0x7F) return false;
  }
  return true;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Example: "movie" gives {".", "movie"}, "/movie" gives {"/", "movie"}, and "/v/movie" gives
// {"/v", "movie"}.
std::pair<std::string, std::string> SplitDir(const std::string& APath) {
  const auto slash = APath.rfind('/');
  if (slash == std::string::npos) return {".", APath};
  return {slash == 0 ? "/" : APath.substr(0, slash), APath.substr(slash + 1)};
}

}  // namespace

const char* TextEncodingName(TTextEncoding AEncoding) {
  switch (AEncoding) {
    case TTextEncoding::teUTF8: return "UTF-8";
    case TTextEncoding::teUTF8BOM: return "UTF-8 (BOM)";
    case TTextEncoding::teUTF16LE: return "UTF-16LE";
    case TTextEncoding::teUTF16BE: return "UTF-16BE";
    case TTextEncoding::teGB18030: return "GB18030";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::optional<std::string> SubtitleTextToUTF8(std::string_view ABytes, TTextEncoding* AEncoding) {
  std::optional<std::string> text;
  TTextEncoding enc;
  // The UTF-8 BOM is tested first and then stripped; both UTF-16 marks are stripped before
  // conversion.
  if (StartsWith(ABytes, "\xEF\xBB\xBF")) {
    enc = TTextEncoding::teUTF8BOM;
    if (ValidUTF8(ABytes.substr(3))) text = std::string(ABytes.substr(3));
  } else if (StartsWith(ABytes, "\xFF\xFE")) {
    enc = TTextEncoding::teUTF16LE;
    // The size includes the 2-byte mark, so an even total means the payload holds whole 16-bit
    // units; an odd file yields no text.
    if (ABytes.size() % 2 == 0) text = Convert("UTF-16LE", ABytes.substr(2));
  } else if (StartsWith(ABytes, "\xFE\xFF")) {
    enc = TTextEncoding::teUTF16BE;
    if (ABytes.size() % 2 == 0) text = Convert("UTF-16BE", ABytes.substr(2));
  } else if (ValidUTF8(ABytes)) {
    enc = TTextEncoding::teUTF8;
    text = std::string(ABytes);
  } else {
    // Any bytes that are not valid UTF-8 and carry no mark are tried as GB18030, and fail if iconv
    // rejects them.
    enc = TTextEncoding::teGB18030;
    text = Convert("GB18030", ABytes);
  }
  if (!text || !PlainText(*text)) return std::nullopt;
  // AEncoding is written only on success.
  if (AEncoding) *AEncoding = enc;
  return text;
}

bool IsSubtitleFileName(std::string_view AFileName) {
  // Takes the part after the last dot, case-folded. Example: "a.zh.SRT" gives "srt", while "srt"
  // with no dot gives false.
  const auto dot = AFileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = Lower(AFileName.substr(dot + 1));
  for (const char* e : kSubtitleExtensions)
    if (ext == e) return true;
  return false;
}

std::vector<std::string> FindSubtitleFiles(const std::vector<std::string>& ABaseNames) {
  std::vector<std::string> found;
  for (const std::string& base : ABaseNames) {
    // An empty base or one ending in '/' would give an empty stem, and that would match every
    // dotted file in the folder.
    if (base.empty() || base.back() == '/') continue;
    const auto [dir, stem] = SplitDir(base);
    std::vector<std::string> plain, tagged;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        // Only names of the form STEM '.' REST with a non-empty REST pass. Matching is
        // case-sensitive for the stem and case-folded only for the extension.
        if (name.size() <= stem.size() + 1 || !StartsWith(name, stem) || name[stem.size()] != '.')
          continue;
        const std::string_view rest = name.substr(stem.size() + 1);  // EXT or TAG.EXT
        // The added dot lets IsSubtitleFileName read REST's last dot-separated part as the
        // extension, even when REST has no dot.
        if (!IsSubtitleFileName(std::string(".") + std::string(rest))) continue;
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos) {
          plain.emplace_back(name);
        } else if (dot > 0 && rest.find('.', dot + 1) == std::string_view::npos) {
          tagged.emplace_back(name);
        }
      }
      closedir(d);
    }
    // Untagged: in the order of kSubtitleExtensions; tagged: by name.
    auto extRank = [](const std::string& n) {
      const std::string ext = Lower(n.substr(n.rfind('.') + 1));
      for (size_t i = 0; i < std::size(kSubtitleExtensions); i++)
        if (ext == kSubtitleExtensions[i]) return i;
      return std::size(kSubtitleExtensions);
    };
    std::sort(plain.begin(), plain.end(), [&](const std::string& a, const std::string& b) {
      // Untagged names sort by extension rank (srt before ass, and so on) and then by name within
      // a rank.
      return extRank(a) != extRank(b) ? extRank(a) < extRank(b) : a < b;
    });
    std::sort(tagged.begin(), tagged.end());
    // Avoids "//" for files in the root folder.
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    for (const auto* list : {&plain, &tagged})
      for (const std::string& n : *list) {
        const std::string path = prefix + n;
        // A linear check keeps the first occurrence when two base names lead to the same file.
        if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
      }
  }
  return found;
}

std::string SubtitleBaseName(const std::string& APath) {
  const auto slash = APath.rfind('/');
  const auto dot = APath.rfind('.');
  // The path is returned unchanged when it has no dot, when the last dot is in a folder name
  // ("/v.d/movie"), or when the name starts with its only dot ("/v/.hidden").
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return APath;
  return APath.substr(0, dot);
}

std::vector<std::string> ContainerSubtitleBaseNames(const std::string& AContainerPath,
                                                    const std::string& AStoredName) {
  std::vector<std::string> bases;
  auto add = [&](const std::string& b) {
    if (!b.empty() && std::find(bases.begin(), bases.end(), b) == bases.end()) bases.push_back(b);
  };
  const std::string base = SubtitleBaseName(AContainerPath);
  add(base);
  // movie[mp4] -> movie
  if (!base.empty() && base.back() == ']') {
    const auto open = base.rfind('[');
    const auto slash = base.rfind('/');
    // The bracket must not start the file name, so "dir/[x]" is not cut to "dir/".
    if (open != std::string::npos && (slash == std::string::npos || open > slash + 1))
      add(base.substr(0, open));
  }
  if (!AStoredName.empty()) {
    const auto [dir, stem] = SplitDir(AContainerPath);
    (void)stem;
    std::string name = AStoredName;
    // Only the file name of AStoredName is used; it is placed in the container's folder, for
    // example "dir/movie.mp4" giving "dir/movie".
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (!name.empty()) add((dir == "/" ? "/" : dir + "/") + SubtitleBaseName(name));
  }
  return bases;
}

}  // namespace quenlow
