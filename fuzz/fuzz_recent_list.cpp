// The recent-files list as read from its file: any bytes give at most ten lines, none of which
// holds a line break.
#include "app/recent_list.h"
#include "fuzz_util.h"

using namespace quenlow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList lines = ParseLastPlayList(bytes);
  FUZZ_CHECK(lines.size() <= kMaxLastPlayFiles);
  for (const QString& line : lines) {
    FUZZ_CHECK(!line.contains(u'\n') && !line.contains(u'\r'));
  }
  return 0;
}
