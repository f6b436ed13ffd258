// The pauses between tries on a stream that nothing can wait on (a
// PIPE_NOWAIT pipe on Windows; on POSIX a descriptor that poll calls ready
// in vain, or cannot wait on): how late an arrival is seen after a quiet
// spell, and how many wake-ups the spell costs. Plain arithmetic, tested on
// the host that builds the tests; that the Windows program sleeps these
// pauses is proved under Wine by check-waits, that the POSIX one does by
// the faults suite's rows of a descriptor ready in vain.

#include "../src/backoff.h"
#include "../src/posix/interval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <tuple>

namespace {

using tobrenzel::Backoff;

// The bound that doc/streams.md gives the pauses, in milliseconds: written
// here, not read from the code, so that another bound fails.
constexpr unsigned bound_ms = 16;

// What trying again through a quiet spell of so many milliseconds cost.
struct Spell {
  unsigned tries = 0;
  unsigned longest_pause = 0;
  unsigned pause_after = 0; // the pause that follows the spell: how late an arrival is seen
  // How much longer than the time waited before it the longest pause was
  // (0 when none was longer).
  unsigned outgrew_wait = 0;
};

Spell quiet_for(unsigned ms) {
  Backoff backoff;
  Spell spell;
  unsigned slept = 0;
  const auto pause_after_the_wait = [&] {
    const unsigned pause = backoff.next_pause();
    spell.outgrew_wait = std::max(spell.outgrew_wait, pause > slept ? pause - slept : 0);
    return pause;
  };
  for (; slept < ms; ++spell.tries) {
    const unsigned pause = pause_after_the_wait();
    spell.longest_pause = std::max(spell.longest_pause, pause);
    slept += pause;
  }
  spell.pause_after = pause_after_the_wait();
  return spell;
}

TEST(Backoff, FirstTryAgainIsAtOnce) { EXPECT_EQ(Backoff().next_pause(), 0u); }

// However long the quiet, the next line is seen at most the bound late: a
// pause that doubled without end would see a line 3 s late after 3 s. And
// the pause doubles from 1 ms: none is longer than the time already waited
// plus 1 ms, so an arrival soon after a quiet moment is seen soon too.
TEST(Backoff, ArrivalAfterAnyQuietSpellIsSeenWithinTheBound) {
  for (const unsigned ms : {1u, 3u, 10u, 100u, 2'000u, 5'000u, 60'000u, 3'600'000u}) {
    const Spell spell = quiet_for(ms);
    EXPECT_LE(spell.longest_pause, bound_ms) << ms << " ms quiet";
    EXPECT_LE(spell.pause_after, bound_ms) << ms << " ms quiet";
    EXPECT_LE(spell.outgrew_wait, 1u) << ms << " ms quiet";
  }
}

// The pauses grow to the bound, so a wait does not spin: a quiet spell
// costs a wake-up for each bound's length of it, and a few on the way up.
TEST(Backoff, QuietSpellCostsFewWakeUps) {
  EXPECT_LE(quiet_for(2'000).tries, 2'000 / bound_ms + 8);
  EXPECT_GE(quiet_for(2'000).tries, 2'000 / bound_ms);
}

// A pause is slept as many milliseconds as it says: nanoseconds, and whole
// seconds apart, as nanosleep takes them.
TEST(Backoff, PausesAreSleptInMilliseconds) {
  for (const auto& [ms, seconds, nanoseconds] :
       {std::tuple{1U, 0L, 1000000L}, {bound_ms, 0L, 16000000L}, {2500U, 2L, 500000000L}}) {
    const std::timespec interval = tobrenzel::as_interval(ms);
    EXPECT_EQ(interval.tv_sec, seconds) << ms << " ms";
    EXPECT_EQ(interval.tv_nsec, nanoseconds) << ms << " ms";
  }
}

} // namespace
