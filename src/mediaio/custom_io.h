// Opening media URLs whose scheme is a protocol of the program's table (mediart/protocols.h):
// the protocol is opened here and the format library reads it through a custom IO context.
//
// The player calls open_input_url where it would call avformat_open_input, and
// close_input_url where it would call avformat_close_input; other URLs go to the library
// unchanged. The format context's interrupt callback is polled before every protocol call
// (the library does not poll it while it waits inside a read), and an abort ends the call with
// AVERROR_EXIT.
#pragma once

#include "mediart/ffheaders.h"

namespace quenlow {

// avformat_open_input with the same arguments, results and ownership: on failure *ps is freed
// (also a context the caller allocated) and set to nullptr. Pass a context allocated with
// avformat_alloc_context to have its interrupt callback polled from the first protocol call.
int open_input_url(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                   AVDictionary** options);

// avformat_close_input, then, for an input opened through a protocol of the table, the IO
// buffer, the IO context and the protocol's close.
void close_input_url(AVFormatContext** ps);

// True when s reads through a protocol of the table.
bool is_protocol_input(const AVFormatContext* s);

// Clears the error and end-of-file marks of s's IO context: after an aborted or failed read,
// so that a seek can go on.
void reset_input_io_error(AVFormatContext* s);

}  // namespace quenlow
