// The loader: file names, loading from the system and from a private folder, failures with
// their texts, unloading, the steps after a load.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>
#include <chrono>

#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "mediart/lockmgr.h"
#include "mediart_test_util.h"

using namespace quenlow;
using mtest::LoaderTest;
using mtest::TempDir;

namespace {

// Every entry of the library bound (true) or every entry null (false); names the odd ones.
std::string EntriesNot(TLibrary lib, bool bound) {
  std::string odd;
  for (const TStubEntry& e : LibraryItem(lib).Entries())
    if (e.Bound() != bound) odd += std::string(e.Name) + " ";
  return odd;
}

std::string ObjectName(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  return map->l_name;
}

}  // namespace

TEST_F(LoaderTest, FormsLinuxFileNamesAndKeepsSetNamesExactly) {
  auto& loader = FFLoader();
  const std::pair<TLibrary, std::string> formed[] = {
      {TLibrary::myUtil, "libc.so.6"},
      {TLibrary::avUtil, "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR)},
      {TLibrary::swResample, "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR)},
      {TLibrary::swScale, "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR)},
      {TLibrary::avCodec, "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)},
      {TLibrary::avFormat, "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)},
      {TLibrary::avDevice, "libavdevice.so." + std::to_string(LIBAVDEVICE_VERSION_MAJOR)},
      {TLibrary::avFilter, "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR)},
  };
  for (const auto& [lib, name] : formed) EXPECT_EQ(loader.GetLibraryName(lib), name);

  loader.SetLibraryName(TLibrary::avCodec, "/opt/codecs/mycodec");
  EXPECT_EQ(loader.GetLibraryName(TLibrary::avCodec), "/opt/codecs/mycodec");
  loader.SetLibraryName(TLibrary::avCodec, "");
  EXPECT_EQ(loader.GetLibraryName(TLibrary::avCodec), formed[4].second);
}

TEST_F(LoaderTest, LoadsEverythingFromTheSystemAndUnloadClearsEveryPointer) {
  auto& loader = FFLoader();
  ASSERT_TRUE(loader.Load(CPlayerLibraries)) << loader.LastErrMsg();
  EXPECT_TRUE(loader.Loaded(CAllLibraries));
  EXPECT_NO_THROW(loader.CheckLibAV(CAllLibraries));
  for (TLibrary lib : CLibraryOrder) {
    EXPECT_FALSE(LibraryItem(lib).Entries().empty());
    EXPECT_EQ(EntriesNot(lib, true), "") << LibraryItem(lib).Name;
  }
  // The loader refuses other majors; these are what the bindings are typed for.
  EXPECT_EQ(ff::avutil_version() >> 16, unsigned(LIBAVUTIL_VERSION_MAJOR));
  EXPECT_EQ(ff::avcodec_version() >> 16, unsigned(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(ff::avformat_version() >> 16, unsigned(LIBAVFORMAT_VERSION_MAJOR));
  EXPECT_EQ(ff::avfilter_version() >> 16, unsigned(LIBAVFILTER_VERSION_MAJOR));
  EXPECT_EQ(ff::swscale_version() >> 16, unsigned(LIBSWSCALE_VERSION_MAJOR));
  EXPECT_EQ(ff::swresample_version() >> 16, unsigned(LIBSWRESAMPLE_VERSION_MAJOR));
  EXPECT_EQ(ff::avdevice_version() >> 16, unsigned(LIBAVDEVICE_VERSION_MAJOR));

  loader.Unload(CAllLibraries);
  for (TLibrary lib : CLibraryOrder) {
    EXPECT_FALSE(loader.Loaded(lib));
    EXPECT_EQ(loader.LibraryHandle(lib), nullptr);
    EXPECT_EQ(EntriesNot(lib, false), "") << LibraryItem(lib).Name;
  }
}

TEST_F(LoaderTest, SetLibraryNameUnloadsThatLibrary) {
  auto& loader = FFLoader();
  ASSERT_TRUE(loader.Load(TLibrary::avUtil)) << loader.LastErrMsg();
  ASSERT_NE(ff::av_malloc, nullptr);
  loader.SetLibraryName(TLibrary::avUtil, loader.GetLibraryName(TLibrary::avUtil));
  EXPECT_FALSE(loader.Loaded(TLibrary::avUtil));
  EXPECT_EQ(ff::av_malloc, nullptr);
}

TEST_F(LoaderTest, DecoderSetLeavesDeviceAndFilterOut) {
  auto& loader = FFLoader();
  ASSERT_TRUE(loader.Load(CDecoderLibraries)) << loader.LastErrMsg();
  EXPECT_TRUE(loader.Loaded(CDecoderLibraries));
  EXPECT_FALSE(loader.Loaded(CPlayerLibraries));
  EXPECT_FALSE(loader.Loaded(TLibrary::avDevice));
  EXPECT_FALSE(loader.Loaded(TLibrary::avFilter));
  EXPECT_NO_THROW(loader.CheckLibAV(CDecoderLibraries));
  // The first missing one in loading order is named.
  try {
    loader.CheckLibAV(CPlayerLibraries);
    FAIL() << "CheckLibAV did not raise";
  } catch (const EFFLoadError& e) {
    EXPECT_STREQ(e.what(), "Library avdevice not loaded.");
  }
}

TEST_F(LoaderTest, EmptySetIsAProgrammingError) {
  auto& loader = FFLoader();
  EXPECT_THROW(loader.Load(TLibraries{}), EAssertionFailed);
  EXPECT_THROW((void)loader.Loaded(TLibraries{}), EAssertionFailed);
  EXPECT_THROW(loader.Unload(TLibraries{}), EAssertionFailed);
}

TEST_F(LoaderTest, StepsAfterLoadRunOnEverySuccessfulLoad) {
  auto& loader = FFLoader();
  int logInstalls = 0, protocols = 0, filters = 0;
  bool logFunctionsBound = false;
  LoadHooks().InstallAVLogCallback = [&] {
    ++logInstalls;
    logFunctionsBound = ff::av_log_set_callback && ff::av_log_set_level;
  };
  LoadHooks().RegisterUnicodeProtocol = [&] { ++protocols; };
  LoadHooks().RegisterRotateFilter = [&] { ++filters; };

  ASSERT_TRUE(loader.Load(CPlayerLibraries)) << loader.LastErrMsg();
  EXPECT_EQ(logInstalls, 1);
  EXPECT_TRUE(logFunctionsBound);
  EXPECT_EQ(protocols, 1);
  EXPECT_EQ(filters, 1);

  // Again, though already loaded: the registrations themselves skip known names.
  ASSERT_TRUE(loader.Load(CPlayerLibraries));
  EXPECT_EQ(logInstalls, 2);
  EXPECT_EQ(protocols, 2);
  EXPECT_EQ(filters, 2);

  loader.SetInstallLogger(false);
  ASSERT_TRUE(loader.Load(TLibrary::avUtil));
  EXPECT_EQ(logInstalls, 2);
}

// A private folder where avformat is broken in one way or another; the other libraries are
// the system's, linked in. Loading the player's set must fail with the text of that failure,
// leave nothing loaded and no pointer set, and run no step after load for what failed.
struct BrokenFolderCase {
  const char* name;
  void (*make)(const std::string& file);
  std::string (*expected)(const std::string& folder);  // the beginning of LastErrMsg
};

const BrokenFolderCase kBrokenFolderCases[] = {
    {"MissingEntry",
     [](const std::string& file) { mtest::fs::copy_file(QUENLOW_STUB_MISSING, file); },
     [](const std::string&) {
       // avformat_version is there; the next entry of the list is not.
       return std::string("Load function ") + AVFormatEntries()[1].Name + "@" +
              FFLoader().GetLibraryName(TLibrary::avFormat) + " error: ";
     }},
    {"OlderMajor",
     [](const std::string& file) { mtest::fs::copy_file(QUENLOW_STUB_OLDVER, file); },
     [](const std::string& folder) {
       // Names the file actually mapped.
       return Format("Library %s/%s has version %d.1.2, expected major version %d.",
                     folder.c_str(), FFLoader().GetLibraryName(TLibrary::avFormat).c_str(),
                     LIBAVFORMAT_VERSION_MAJOR - 1, LIBAVFORMAT_VERSION_MAJOR);
     }},
    {"CorruptFile", [](const std::string& file) { mtest::WriteText(file, "not a library"); },
     [](const std::string& folder) {
       return "Load library " + folder + "/" + FFLoader().GetLibraryName(TLibrary::avFormat) +
              " error: ";
     }},
};

void PrintTo(const BrokenFolderCase& c, std::ostream* os) { *os << c.name; }

class BrokenFolderTest : public LoaderTest,
                         public ::testing::WithParamInterface<BrokenFolderCase> {};

TEST_P(BrokenFolderTest, FailsWithItsTextAndLeavesNothingLoaded) {
  TempDir dir;
  auto& loader = FFLoader();
  const std::string avformat = loader.GetLibraryName(TLibrary::avFormat);
  mtest::LinkSystemLibraries(dir.str(), avformat);
  GetParam().make(dir / avformat);
  int protocols = 0;
  LoadHooks().RegisterUnicodeProtocol = [&] { ++protocols; };

  loader.SetLibraryPath(dir.str());
  EXPECT_FALSE(loader.Load(CPlayerLibraries));
  const std::string expected = GetParam().expected(dir.str());
  EXPECT_EQ(loader.LastErrMsg().substr(0, expected.size()), expected) << loader.LastErrMsg();
  // The reason names the folder's file, not the system's.
  EXPECT_NE(loader.LastErrMsg().find(dir.str()), std::string::npos) << loader.LastErrMsg();

  for (TLibrary lib : CLibraryOrder) {
    EXPECT_FALSE(loader.Loaded(lib));
    EXPECT_EQ(loader.LibraryHandle(lib), nullptr);
    EXPECT_EQ(EntriesNot(lib, false), "") << LibraryItem(lib).Name;
  }
  EXPECT_EQ(protocols, 0);

  // The same folder with a sound avformat loads, and the step after load runs.
  mtest::fs::remove(dir / avformat);
  mtest::fs::create_symlink(mtest::fs::path(QUENLOW_SYSTEM_LIBDIR) / avformat, dir / avformat);
  EXPECT_TRUE(loader.Load(CPlayerLibraries)) << loader.LastErrMsg();
  EXPECT_EQ(protocols, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenFolderTest, ::testing::ValuesIn(kBrokenFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, NameWithAFolderPartWinsOverLibraryPath) {
  TempDir dir;
  mtest::LinkSystemLibraries(dir.str());
  auto& loader = FFLoader();
  loader.SetLibraryPath(dir.str());
  loader.SetLibraryName(TLibrary::avFormat, QUENLOW_STUB_MISSING);
  EXPECT_FALSE(loader.Load(CPlayerLibraries));
  const std::string expected = std::string("Load function ") + AVFormatEntries()[1].Name + "@" +
                               QUENLOW_STUB_MISSING + " error: ";
  EXPECT_EQ(loader.LastErrMsg().substr(0, expected.size()), expected) << loader.LastErrMsg();
}

TEST_F(LoaderTest, TheCLibraryIsNeverTakenFromTheFolder) {
  TempDir dir;
  mtest::LinkSystemLibraries(dir.str());
  mtest::WriteText(dir / FFLoader().GetLibraryName(TLibrary::myUtil), "not a library");
  auto& loader = FFLoader();
  loader.SetLibraryPath(dir.str());
  // A media library is read from the folder: the same kind of file makes it fail ...
  mtest::WriteText(dir / "libavutil.copy", "not a library");
  loader.SetLibraryName(TLibrary::avUtil, "libavutil.copy");
  EXPECT_FALSE(loader.Load(TLibrary::avUtil));
  EXPECT_NE(loader.LastErrMsg().find(dir / "libavutil.copy"), std::string::npos);
  // ... while the C library is loaded by bare name from the system.
  EXPECT_TRUE(loader.Load(TLibrary::myUtil)) << loader.LastErrMsg();
  EXPECT_EQ(ObjectName(loader.LibraryHandle(TLibrary::myUtil)).find(dir.str()), std::string::npos);
}

// Loads the player's set from dir and reports where the media libraries were mapped from;
// exits the process (0: every one of them, and only those, from dir).
[[noreturn]] void LoadFromFolderAndExit(const std::string& dir) {
  auto& loader = FFLoader();
  loader.SetLibraryPath(dir);
  const bool ok = loader.Load(CPlayerLibraries);
  struct Seen {
    std::string folder;
    int fromFolder = 0;
    std::string elsewhere;
  } seen{dir + "/"};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Seen*>(data);
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        static const std::regex media(
            R"(lib(avutil|swresample|swscale|avcodec|avformat|avdevice|avfilter|postproc)\.so.*)");
        if (std::regex_match(name.substr(name.rfind('/') + 1), media)) {
          if (name.rfind(s->folder, 0) == 0)
            ++s->fromFolder;
          else
            s->elsewhere += name + " ";
        }
        return 0;
      },
      &seen);
  // The folder holds the media libraries of this system: seven, and libpostproc where the
  // filter and device libraries still pull it in (FFmpeg 7 and older).
  static const std::regex media(
      R"(lib(avutil|swresample|swscale|avcodec|avformat|avdevice|avfilter|postproc)\.so.*)");
  int inFolder = 0;
  for (const auto& e : mtest::fs::directory_iterator(dir))
    if (std::regex_match(e.path().filename().string(), media)) ++inFolder;
  const bool all = inFolder >= 7 && seen.fromFolder == inFolder;
  std::fprintf(stderr, "loaded: %d (%s); from folder: %s (%d of %d); elsewhere: [%s]\n", ok,
               loader.LastErrMsg().c_str(), all ? "all" : "not all", seen.fromFolder, inFolder,
               seen.elsewhere.c_str());
  std::error_code ec;
  mtest::fs::remove_all(dir, ec);  // this process ends without running destructors
  _exit(ok && all && seen.elsewhere.empty() ? 0 : 1);
}

// In a process of its own (no system copy mapped yet): with a private folder every media
// library, and libpostproc which only the filter and device libraries pull in, is mapped from
// the folder; none is mapped a second time from the system.
TEST_F(LoaderTest, PrivateFolderIsTriedFirstAndHoldsTheWholeSet) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  mtest::LinkSystemLibraries(dir.str());
  EXPECT_EXIT(LoadFromFolderAndExit(dir.str()), ::testing::ExitedWithCode(0),
              "loaded: 1 \\(\\); from folder: all \\([0-9] of [0-9]\\); elsewhere: \\[\\]");
}

TEST_F(LoaderTest, FinalizeUnloadsEverythingAndStopsTheLockManager) {
  auto& loader = FFLoader();
  ASSERT_TRUE(loader.Load(CPlayerLibraries)) << loader.LastErrMsg();
  void* slot = nullptr;
  ASSERT_EQ(ff_lockmgr_cb(&slot, AV_LOCK_CREATE), 0);
  ASSERT_GE(MutexRecordCount(), 1u);

  FFLoadFinalize();
  EXPECT_FALSE(loader.Loaded(TLibrary::avUtil));
  EXPECT_EQ(EntriesNot(TLibrary::avCodec, false), "");
  EXPECT_EQ(MutexRecordCount(), 0u);
  EXPECT_TRUE(LockManagerDisabled());
  void* after = nullptr;
  EXPECT_EQ(ff_lockmgr_cb(&after, AV_LOCK_CREATE), 0);
  EXPECT_EQ(after, nullptr);
  SetLockManagerDisabled(false);
}

// A thread left running inside the libraries keeps them: the shutdown waits for it a little,
// and leaves everything loaded while it is still there.
TEST_F(LoaderTest, FinalizeWaitsForAThreadLeftInsideTheLibraries) {
  auto& loader = FFLoader();
  ASSERT_TRUE(loader.Load(CPlayerLibraries)) << loader.LastErrMsg();
  HoldLibraries();
  std::thread left([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ReleaseLibraries();
  });
  const auto start = std::chrono::steady_clock::now();
  FFLoadFinalize();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_FALSE(loader.Loaded(TLibrary::avUtil));
  left.join();
  SetLockManagerDisabled(false);

  ASSERT_TRUE(loader.Load(CPlayerLibraries)) << loader.LastErrMsg();
  HoldLibraries();  // never released in time
  FFLoadFinalize();
  EXPECT_TRUE(loader.Loaded(TLibrary::avUtil));
  EXPECT_FALSE(LockManagerDisabled());
  ReleaseLibraries();
  FFLoadFinalize();
  EXPECT_FALSE(loader.Loaded(TLibrary::avUtil));
  SetLockManagerDisabled(false);
}

// The reference taken on a library keeps it mapped after its own handle is closed, and only
// until it is dropped.
TEST(HoldModule, KeepsTheLibraryMappedUntilDropped) {
  const char* lib = "libSDL-1.2.so.0";
  auto mapped = [lib] {
    void* h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  if (mapped()) GTEST_SKIP() << lib << " is mapped already";
  void* own = dlopen(lib, RTLD_NOW);
  ASSERT_NE(own, nullptr) << dlerror();
  void* fn = dlsym(own, "SDL_WaitThread");
  ASSERT_NE(fn, nullptr);
  void* held = HoldModuleOf(fn);
  ASSERT_NE(held, nullptr);
  dlclose(own);
  EXPECT_TRUE(mapped()) << "unmapped while held";
  DropModule(held);
  EXPECT_FALSE(mapped());
}
