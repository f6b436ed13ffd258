// The pauses between the tries of a transfer that found nothing to do on a
// stream that nothing can wait on: a Windows pipe in PIPE_NOWAIT mode, or
// on POSIX a descriptor that poll calls ready while its transfer still says
// "try again", or that poll cannot wait on. Pure arithmetic, the same on
// every platform, so that its bounds are tested everywhere.
#pragma once

#include <algorithm>

namespace tobrenzel {

// A pipe in PIPE_NOWAIT mode, the Windows counterpart of O_NONBLOCK, which
// the program's parent may have made, has nothing to wait on: WriteFile to a
// full one succeeds with nothing written, ReadFile from an empty one fails
// with ERROR_NO_DATA, and no handle is signalled when that changes (the
// Nowait rows of the tests' WindowsHandles table pin both). Setting the
// handle to PIPE_WAIT is no way out: measured under Wine,
// SetNamedPipeHandleState on a duplicate of a handle changes the mode of the
// original too, as it would change the parent's, and on a read-only end it
// fails with access denied. So a transfer that found nothing to do tries
// again after a pause that doubles up to a bound: a long wait costs few
// wake-ups, and an arrival is seen at most the bound late, however long the
// quiet before it. doc/windows.md gives what a wait costs under Wine, as
// tests/windows/check-waits counts it.
class Backoff {
public:
  static constexpr unsigned max_pause_ms = 16;

  // The pause before the next try, in milliseconds: none before the first
  // try again, then one that doubles up to the bound.
  unsigned next_pause() {
    const unsigned pause = pause_ms_;
    pause_ms_ = std::min(pause_ms_ == 0 ? 1 : 2 * pause_ms_, max_pause_ms);
    return pause;
  }

private:
  unsigned pause_ms_ = 0;
};

} // namespace tobrenzel
