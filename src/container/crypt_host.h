// What the whole-file engines need from whoever drives them (a dialog row, a terminal).
#pragma once

#include <string>

namespace quenlow {

class ICryptHost {
 public:
  virtual ~ICryptHost() = default;
  // The progress cell of row index ("0%", "37%", ...).
  virtual std::string ProgressText(int index) = 0;
  virtual void SetProgressText(int index, const std::string& text) = 0;
  // True once the user asked to stop (the dialog's Stop button is disabled).
  virtual bool StopRequested() = 0;
  // Runs the pending user-interface work between two chunks.
  virtual void ProcessMessages() = 0;
};

}  // namespace quenlow
