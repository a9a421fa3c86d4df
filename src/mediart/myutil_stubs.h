// The C library's formatting, string and file functions, bound by name from libc.so.6 like the
// media libraries (pointers ff::my_<name>). Note glibc's snprintf/vsnprintf return the length
// the text needs when it does not fit, not a negative value.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "mediart/ffstub.h"

// X(variable, exported symbol, pointer type)
#define QUENLOW_MYUTIL_STUBS(X)                                           \
  X(my_atoi, "atoi", int (*)(const char*))                                \
  X(my_fclose, "fclose", int (*)(FILE*))                                  \
  X(my_ferror, "ferror", int (*)(FILE*))                                  \
  X(my_fopen, "fopen", FILE* (*)(const char*, const char*))               \
  X(my_fprintf, "fprintf", int (*)(FILE*, const char*, ...))              \
  X(my_fread, "fread", size_t (*)(void*, size_t, size_t, FILE*))          \
  X(my_fseek, "fseek", int (*)(FILE*, long, int))                         \
  X(my_ftell, "ftell", long (*)(FILE*))                                   \
  X(my_fwrite, "fwrite", size_t (*)(const void*, size_t, size_t, FILE*))  \
  X(my_snprintf, "snprintf", int (*)(char*, size_t, const char*, ...))    \
  X(my_sscanf, "sscanf", int (*)(const char*, const char*, ...))          \
  X(my_strchr, "strchr", char* (*)(const char*, int))                     \
  X(my_strcmp, "strcmp", int (*)(const char*, const char*))               \
  X(my_strncmp, "strncmp", int (*)(const char*, const char*, size_t))     \
  X(my_strrchr, "strrchr", char* (*)(const char*, int))                   \
  X(my_strtod, "strtod", double (*)(const char*, char**))                 \
  X(my_strtok, "strtok", char* (*)(char*, const char*))                   \
  X(my_strtol, "strtol", long (*)(const char*, char**, int))              \
  X(my_vsprintf, "vsprintf", int (*)(char*, const char*, va_list))        \
  X(my_vsnprintf, "vsnprintf", int (*)(char*, size_t, const char*, va_list))

namespace ff {
#define QUENLOW_MYUTIL_DECLARE(var, symbol, type) inline std::type_identity_t<type> var = nullptr;
QUENLOW_MYUTIL_STUBS(QUENLOW_MYUTIL_DECLARE)
#undef QUENLOW_MYUTIL_DECLARE
}  // namespace ff

namespace quenlow {
QUENLOW_FF_DECLARE_STUB_PROCS(MyUtil)
}  // namespace quenlow
