// The SDL loader: one per player. Loads SDL 1.2 at run time and binds the entry points the
// player uses into its own fields; a process-wide list lets one library path be bound by one
// loader at a time.
#pragma once

#include <cstdlib>
#include <string>

#include <SDL.h>

// These are macros in the SDL headers; here they are the loader's fields.
#undef SDL_LockMutex
#undef SDL_UnlockMutex
#undef SDL_putenv

#include "mediart/ffstub.h"

// X(field, exported symbol). SDL_putenv is libc's putenv (this SDL exports no SDL_putenv);
// it is found through the SDL library's own dependencies.
#define QUENLOW_SDL_STUBS(X)                                                              \
  X(SDL_Init, SDL_Init) X(SDL_Quit, SDL_Quit) X(SDL_putenv, putenv)                        \
  X(SDL_GetError, SDL_GetError) X(SDL_OpenAudio, SDL_OpenAudio)                            \
  X(SDL_PauseAudio, SDL_PauseAudio) X(SDL_CloseAudio, SDL_CloseAudio)                      \
  X(SDL_LockAudio, SDL_LockAudio) X(SDL_UnlockAudio, SDL_UnlockAudio)                      \
  X(SDL_MixAudio, SDL_MixAudio) X(SDL_WaitEvent, SDL_WaitEvent)                            \
  X(SDL_PeepEvents, SDL_PeepEvents) X(SDL_PushEvent, SDL_PushEvent)                        \
  X(SDL_PumpEvents, SDL_PumpEvents)                                                        \
  X(SDL_EventState, SDL_EventState) X(SDL_GetVideoInfo, SDL_GetVideoInfo)                  \
  X(SDL_SetVideoMode, SDL_SetVideoMode) X(SDL_UpdateRect, SDL_UpdateRect)                  \
  X(SDL_LockSurface, SDL_LockSurface) X(SDL_UnlockSurface, SDL_UnlockSurface)              \
  X(SDL_WM_SetCaption, SDL_WM_SetCaption) X(SDL_MapRGB, SDL_MapRGB)                        \
  X(SDL_FillRect, SDL_FillRect) X(SDL_CreateYUVOverlay, SDL_CreateYUVOverlay)              \
  X(SDL_LockYUVOverlay, SDL_LockYUVOverlay) X(SDL_UnlockYUVOverlay, SDL_UnlockYUVOverlay)  \
  X(SDL_DisplayYUVOverlay, SDL_DisplayYUVOverlay) X(SDL_FreeYUVOverlay, SDL_FreeYUVOverlay) \
  X(SDL_CreateMutex, SDL_CreateMutex) X(SDL_LockMutex, SDL_mutexP)                         \
  X(SDL_UnlockMutex, SDL_mutexV) X(SDL_DestroyMutex, SDL_DestroyMutex)                     \
  X(SDL_CreateCond, SDL_CreateCond) X(SDL_DestroyCond, SDL_DestroyCond)                    \
  X(SDL_CondSignal, SDL_CondSignal) X(SDL_CondWait, SDL_CondWait)                          \
  X(SDL_CreateThread, SDL_CreateThread) X(SDL_WaitThread, SDL_WaitThread)                  \
  X(SDL_AudioDriverName, SDL_AudioDriverName) X(SDL_VideoDriverName, SDL_VideoDriverName)  \
  X(SDL_Linked_Version, SDL_Linked_Version)

namespace quenlow {

// The SDL file name of this platform.
inline constexpr const char* CSDLLibFile = "libSDL-1.2.so.0";

class TSDLLoader {
 public:
  TSDLLoader() = default;
  ~TSDLLoader();
  TSDLLoader(const TSDLLoader&) = delete;
  TSDLLoader& operator=(const TSDLLoader&) = delete;

  // Loads APath/AFile (APath/AFile if that file exists, else AFile from the system) and binds
  // the entry points. False with LastErrMsg when the library cannot be loaded or bound, or
  // when another loader holds the same path ("%s alreay loaded in another instance.").
  bool Load(const std::string& APath, const std::string& AFile);
  bool Loaded() const { return FHandle && FFixuped; }
  void Unload();

  const std::string& LastErrMsg() const { return FLastErrMsg; }
  // The full name of the bound library (path + file), empty when none.
  const std::string& LibFile() const { return FLibFile; }
  // Whether the bound library is sdl12-compat (the SDL 1.2 API over SDL 2 or 3), which tells
  // itself by a patch level far above the classic library's 1.2.15. Its overlays are textures
  // drawn over the screen surface, shown only when the screen is presented next.
  bool IsCompat() const {
    const SDL_version* v = SDL_Linked_Version ? SDL_Linked_Version() : nullptr;
    return v && v->major == 1 && v->minor == 2 && v->patch >= 50;
  }
  // Whether SDL_SetVideoMode at another size, with the flags of the mode before, keeps the
  // screen texture of the mode before. sdl12-compat 1.2.74 and later keep their window, renderer
  // and screen texture across a mode set with unchanged flags, and the texture keeps its old
  // size: every present after a larger mode then writes past it (heap corruption: "double free
  // or corruption" at SDL_Quit, or a crash in the renderer), and after a smaller one the picture
  // fills only part of the window. The patch level tells: the library reports no such thing
  // itself, and builds everything anew when the flags change (see TCustomPlayer::set_video_mode).
  // Earlier versions (1.2.60, 1.2.68) build everything anew on every mode set.
  bool KeepsScreenTextureAcrossModeSets() const {
    const SDL_version* v = SDL_Linked_Version ? SDL_Linked_Version() : nullptr;
    return IsCompat() && v->patch >= 74;
  }

#define QUENLOW_SDL_FIELD(field, symbol) decltype(&::symbol) field = nullptr;
  QUENLOW_SDL_STUBS(QUENLOW_SDL_FIELD)
#undef QUENLOW_SDL_FIELD

 private:
  void Fixup(const std::string& ALibFile);
  void Unfix();
  void UnloadLocked();

  std::string FLibFile;
  void* FHandle = nullptr;
  bool FFixuped = false;
  std::string FLastErrMsg;
};

}  // namespace quenlow
