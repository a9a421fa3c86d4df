// No program may depend on the media or SDL libraries at link time: they are loaded at run
// time from a folder of the program's choosing.
#include <stdio.h>
#include <sys/stat.h>

#include <regex>

#include "mediart/ffheaders.h"
#include "mediart_test_util.h"

namespace {

// The NEEDED entries of an ELF file that name a media or SDL library, as readelf shows them.
std::vector<std::string> MediaNeeded(const std::string& file) {
  std::vector<std::string> found;
  FILE* p = popen(("readelf -d '" + file + "' 2>/dev/null").c_str(), "r");
  if (!p) return {"(readelf could not run)"};
  const std::regex needed(R"(\(NEEDED\).*\[(lib(av|sw|postproc|SDL)[^\]]*)\])");
  char line[1024];
  std::smatch m;
  while (fgets(line, sizeof line, p)) {
    const std::string s = line;
    if (std::regex_search(s, m, needed)) found.push_back(m[1]);
  }
  pclose(p);
  return found;
}

bool IsElfExecutable(const std::filesystem::path& file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
    return false;
  char magic[4] = {};
  std::ifstream(file, std::ios::binary).read(magic, 4);
  return std::string(magic, 4) == "\x7f" "ELF";
}

}  // namespace

TEST(NoMediaLinkTest, TheCheckSeesADependencyWhereThereIsOne) {
  const std::string avformat = std::string(QUENLOW_SYSTEM_LIBDIR) + "/libavformat.so." +
                               std::to_string(LIBAVFORMAT_VERSION_MAJOR);
  const auto found = MediaNeeded(avformat);
  EXPECT_NE(std::find(found.begin(), found.end(),
                      "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)),
            found.end());
}

TEST(NoMediaLinkTest, NoProgramNeedsAMediaOrSdlLibrary) {
  int programs = 0;
  bool sawSelf = false;
  for (const auto& entry : std::filesystem::directory_iterator(QUENLOW_BIN_DIR)) {
    if (!IsElfExecutable(entry.path())) continue;
    ++programs;
    sawSelf |= entry.path().filename() == "mediart_tests";
    const auto found = MediaNeeded(entry.path().string());
    std::string list;
    for (const auto& f : found) list += f + " ";
    EXPECT_TRUE(found.empty()) << entry.path() << " needs " << list;
  }
  // This program calls into every media library; it must be among those checked.
  EXPECT_TRUE(sawSelf);
  EXPECT_GE(programs, 1);
}
