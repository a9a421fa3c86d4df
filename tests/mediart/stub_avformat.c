/* A stand-in libavformat with only its version call: binding the rest fails. */
#include <libavformat/version_major.h>

#ifdef STUB_AVFORMAT_oldver
#define STUB_MAJOR (LIBAVFORMAT_VERSION_MAJOR - 1)
#else
#define STUB_MAJOR LIBAVFORMAT_VERSION_MAJOR
#endif

unsigned avformat_version(void);
unsigned avformat_version(void) { return (STUB_MAJOR << 16) | (1 << 8) | 2; }
