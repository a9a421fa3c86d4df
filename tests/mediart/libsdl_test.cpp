// The SDL loader: binding, one loader per library path, failures, unloading.
#include <cstdlib>

#include "mediart/libsdl.h"
#include "mediart_test_util.h"

using namespace quenlow;

namespace {

// Names the fields that are (bound) or are not (!bound) set.
std::string FieldsNot(const TSDLLoader& l, bool bound) {
  std::string odd;
#define QUENLOW_CHECK_FIELD(field, symbol) \
  if ((l.field != nullptr) != bound) odd += #field " ";
  QUENLOW_SDL_STUBS(QUENLOW_CHECK_FIELD)
#undef QUENLOW_CHECK_FIELD
  return odd;
}

}  // namespace

TEST(SDLLoaderTest, BindsTheEntryPointsAndUnloadClearsThem) {
  TSDLLoader sdl;
  ASSERT_TRUE(sdl.Load("", CSDLLibFile)) << sdl.LastErrMsg();
  EXPECT_TRUE(sdl.Loaded());
  EXPECT_EQ(sdl.LibFile(), CSDLLibFile);
  EXPECT_EQ(FieldsNot(sdl, true), "");

  // The fields bound to other export names work: the mutex pair and libc's putenv.
  SDL_mutex* m = sdl.SDL_CreateMutex();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(sdl.SDL_LockMutex(m), 0);
  EXPECT_EQ(sdl.SDL_UnlockMutex(m), 0);
  sdl.SDL_DestroyMutex(m);
  static char assignment[] = "QUENLOW_SDL_LOADER_TEST=42";
  EXPECT_EQ(sdl.SDL_putenv(assignment), 0);
  EXPECT_STREQ(std::getenv("QUENLOW_SDL_LOADER_TEST"), "42");
  unsetenv("QUENLOW_SDL_LOADER_TEST");

  // Loading the same file again is a no-op.
  EXPECT_TRUE(sdl.Load("", CSDLLibFile));
  sdl.Unload();
  EXPECT_FALSE(sdl.Loaded());
  EXPECT_EQ(sdl.LibFile(), "");
  EXPECT_EQ(FieldsNot(sdl, false), "");
}

TEST(SDLLoaderTest, ASecondLoaderOfTheSamePathIsRefusedUntilTheFirstLetsGo) {
  // The folder need not exist: the file is then taken from the system under the same name.
  const std::string path = "/nonexistent/Quenlow/LibAV";
  auto first = std::make_unique<TSDLLoader>();
  ASSERT_TRUE(first->Load(path, CSDLLibFile)) << first->LastErrMsg();
  EXPECT_EQ(first->LibFile(), path + "/" + CSDLLibFile);

  TSDLLoader second;
  // Compared without regard to case; the message shows the name as this loader formed it.
  const std::string other = "/NONEXISTENT/quenlow/libav/";
  EXPECT_FALSE(second.Load(other, CSDLLibFile));
  EXPECT_EQ(second.LastErrMsg(), other + CSDLLibFile + " alreay loaded in another instance.");
  EXPECT_FALSE(second.Loaded());

  first.reset();  // destroying a loader unloads it
  EXPECT_TRUE(second.Load(other, CSDLLibFile)) << second.LastErrMsg();
  EXPECT_TRUE(second.Loaded());
}

TEST(SDLLoaderTest, AnUnloadableFileInTheFolderFailsWithoutBindingOrHoldingThePath) {
  mtest::TempDir dir;
  mtest::WriteText(dir / CSDLLibFile, "not a library");
  TSDLLoader sdl;
  EXPECT_FALSE(sdl.Load(dir.str(), CSDLLibFile));
  const std::string expected = "Load library " + (dir / CSDLLibFile) + " error: ";
  EXPECT_EQ(sdl.LastErrMsg().substr(0, expected.size()), expected) << sdl.LastErrMsg();
  EXPECT_FALSE(sdl.Loaded());
  EXPECT_EQ(FieldsNot(sdl, false), "");

  // The path was not taken: once the file is sound, another loader can bind it.
  mtest::fs::remove(dir / CSDLLibFile);
  mtest::fs::create_symlink(mtest::fs::path(QUENLOW_SYSTEM_LIBDIR) / CSDLLibFile,
                            dir / CSDLLibFile);
  TSDLLoader other;
  EXPECT_TRUE(other.Load(dir.str(), CSDLLibFile)) << other.LastErrMsg();
}
