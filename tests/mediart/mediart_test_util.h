// Helpers shared by the media runtime tests: a scratch folder and private library folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mediart/ffload.h"
#include "mediart/ffstub.h"
#include "test_support.h"

namespace mtest {

namespace fs = std::filesystem;

using tsupport::TempDir;

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline const quenlow::TLibrary kMediaLibraries[] = {
    quenlow::TLibrary::avUtil,   quenlow::TLibrary::swResample, quenlow::TLibrary::swScale,
    quenlow::TLibrary::avCodec,  quenlow::TLibrary::avFormat,   quenlow::TLibrary::avDevice,
    quenlow::TLibrary::avFilter};

// File names of the libraries besides the loader's that the system's media libraries need from
// their own release (the postprocessing library, up to FFmpeg 7), which a private folder needs
// beside the others.
inline std::vector<std::string> CompanionFileNames() {
  std::vector<std::string> names;
  for (quenlow::TLibrary lib : kMediaLibraries)
    for (const std::string& n : quenlow::ElfNeeded(
             (fs::path(QUENLOW_SYSTEM_LIBDIR) / quenlow::FFLoader().GetLibraryName(lib)).string()))
      if (n.rfind("libpostproc.so.", 0) == 0 && std::find(names.begin(), names.end(), n) == names.end())
        names.push_back(n);
  return names;
}

// Fills dir with symlinks to the system's media libraries (and libpostproc), named as the
// loader forms them; `except` is left out.
inline void LinkSystemLibraries(const std::string& dir,
                                const std::string& except = std::string()) {
  auto link = [&](const std::string& name) {
    if (name != except)
      fs::create_symlink(fs::path(QUENLOW_SYSTEM_LIBDIR) / name, fs::path(dir) / name);
  };
  for (quenlow::TLibrary lib : kMediaLibraries) link(quenlow::FFLoader().GetLibraryName(lib));
  for (const std::string& name : CompanionFileNames()) link(name);
}

// Puts the loader back as a test found it.
class LoaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    auto& loader = quenlow::FFLoader();
    loader.Unload(quenlow::CAllLibraries);
    for (quenlow::TLibrary lib : quenlow::CLibraryOrder) loader.SetLibraryName(lib, "");
    loader.SetLibraryPath("");
    loader.SetInstallLogger(true);
    quenlow::LoadHooks() = quenlow::TLoadHooks{};
  }
};

}  // namespace mtest
