// Subtitle files beside a video: which files belong to it, and reading their text whatever
// encoding they were saved in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

enum class TTextEncoding { teUTF8, teUTF8BOM, teUTF16LE, teUTF16BE, teGB18030 };
const char* TextEncodingName(TTextEncoding AEncoding);

// The text of a subtitle file as UTF-8 without a byte-order mark: UTF-8 with or without a
// BOM, UTF-16 LE or BE with a BOM, and otherwise GB18030 (which includes GBK and GB2312).
// Nothing when the bytes are none of these, or when the text holds control characters other
// than tab and line ends (a binary file, UTF-16 without a BOM): such a file is not shown.
std::optional<std::string> SubtitleTextToUTF8(std::string_view ABytes,
                                              TTextEncoding* AEncoding = nullptr);

// Extensions of subtitle files, lower case without the dot.
inline constexpr const char* kSubtitleExtensions[] = {"srt", "ass", "ssa", "vtt"};
bool IsSubtitleFileName(std::string_view AFileName);

// The subtitle files for the base names ABaseNames (paths without extension, e.g. /v/movie
// for /v/movie.mkv): in the base name's folder, BASE.EXT and BASE.TAG.EXT with EXT one of
// kSubtitleExtensions (any case) and TAG a language or other tag without dots (movie.zh.srt,
// movie.chs.ass). Per base name the untagged files come first, then the tagged ones by name;
// a file found for two base names is listed once.
std::vector<std::string> FindSubtitleFiles(const std::vector<std::string>& ABaseNames);

// The base name of a media path: the path without its extension (/v/movie.mkv -> /v/movie).
std::string SubtitleBaseName(const std::string& APath);

// Base names to look under for a container AContainerPath (dir/movie[mp4].quenl) holding
// the source name AStoredName (movie.mp4): dir/movie[mp4], dir/movie (the name without the
// tag the container name adds), and dir/ + the stored name without its extension. Names are
// listed once; an empty stored name adds nothing.
std::vector<std::string> ContainerSubtitleBaseNames(const std::string& AContainerPath,
                                                    const std::string& AStoredName);

}  // namespace quenlow
