#include "mediart/fpu.h"

#include <cfenv>

namespace quenlow {

namespace {
std::fenv_t gSavedEnv;
bool gSaved = false;
}  // namespace

void MaskFPExceptions() {
  std::fenv_t env;
  std::feholdexcept(&env);  // non-stop mode: every exception masked, flags cleared
}

void SaveAndMaskFPExceptions() {
  if (!gSaved) {
    std::fegetenv(&gSavedEnv);
    gSaved = true;
  }
  MaskFPExceptions();
}

void RestoreFPEnvironment() {
  if (gSaved) std::fesetenv(&gSavedEnv);
}

}  // namespace quenlow
