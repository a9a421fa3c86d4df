// Ties the media runtime's calls into the main thread (MySynchronize) to the Qt event loop: a
// worker that queues a call wakes the loop, which then runs CheckSynchronize; MyProcessMessages
// also processes the pending Qt events.
#pragma once

namespace quenlow {

// Call once, on the GUI thread, after the QApplication exists.
void InstallGuiSynchronize();

}  // namespace quenlow
