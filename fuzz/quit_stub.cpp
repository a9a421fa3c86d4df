// The fuzzed application files ask whether the program is quitting (before opening a modal
// window); the fuzz programs have no quit machinery, so the answer is always no.
#include "app/app_quit.h"

namespace quenlow {
bool QuitRequested() { return false; }
}  // namespace quenlow
