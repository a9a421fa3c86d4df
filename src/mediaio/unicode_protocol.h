// File names between the program (wide texts) and the media libraries (UTF-8 C texts), and the
// "unicode" protocol: "unicode:" + a free tag + ":" + a file name in UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "mediart/protocols.h"

namespace quenlow {

// The UTF-8 form of a wide file name or URL, as the player hands it to the media libraries.
// Any length converts whole.
std::string ffmpeg_filename(std::u16string_view AFileName);

// A UTF-8 C text as a wide text (nullptr: empty).
std::u16string wide_filename(const char* AFileName);

// The file name of a "unicode" URL: decoded from UTF-8, then twice everything up to and
// including the first ':' of what is left is removed (the protocol name, then the tag).
std::u16string extract_utf8_filename(const char* AFileName);

// Opens a file for the "unicode" protocol, letting other readers in but no other writer
// (an advisory lock: shared for reading, exclusive for writing):
//   read and write bits (3): read and write, created or truncated;
//   write bit only (2):      write, created or truncated;
//   otherwise:               read, the file must exist (nothing is ever created).
// A file truncated by this call was locked first, so a file another opener holds is refused
// unchanged. Returns the descriptor, or -1 (errno tells why).
int FileOpenW(std::u16string_view FileName, int flags);

// The protocol's entry points; the descriptor is kept in the URL context's priv_data.
int unicode_open(TURLContext* h, const char* filename, int flags);  // -2 when the file cannot be opened
int unicode_read(TURLContext* h, unsigned char* buf, int size);
int unicode_write(TURLContext* h, const unsigned char* buf, int size);
int64_t unicode_seek(TURLContext* h, int64_t pos, int whence);  // AVSEEK_SIZE: the file size
int unicode_close(TURLContext* h);

extern const TURLProtocol unicode_protocol;

// Adds unicode_protocol to the protocol table (nothing when "unicode" is there already).
void register_unicode_protocol();

// Makes the loader register the protocol whenever it loads the format library, and registers
// it at once when that library is loaded already.
void InstallUnicodeProtocol();

}  // namespace quenlow
