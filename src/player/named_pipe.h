// Named pipes given as a local path. open(2) of one blocks until a writer comes, and nothing
// (no interrupt callback, no Stop) reaches a thread blocked there: a playback of a pipe nobody
// writes to would never open nor stop.
#pragma once

#include <string>

namespace quenlow {

// When AName (a path, or a "file:" URL) names a named pipe: opens it without blocking and
// returns the descriptor (the caller closes it once the input is closed), with AURL set to the
// "pipe:<fd>" URL that reads it; its reads never block either (the library retries them,
// asking the interrupt callback in between). Otherwise -1, AURL untouched.
int OpenNamedPipe(const std::string& AName, std::string& AURL);

}  // namespace quenlow
