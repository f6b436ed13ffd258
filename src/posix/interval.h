// A pause of the backoff (src/backoff.h) as the interval that POSIX sleeps
// take. Pure, so that the host tests it.
#pragma once

#include <chrono>
#include <ctime>

namespace tobrenzel {

// So many milliseconds as a timespec; the library's durations do the sums
// of units.
inline std::timespec as_interval(unsigned ms) {
  using namespace std::chrono;
  const milliseconds pause{ms};
  const auto whole = duration_cast<seconds>(pause);
  return {static_cast<std::time_t>(whole.count()),
          static_cast<long>(duration_cast<nanoseconds>(pause - whole).count())};
}

} // namespace tobrenzel
