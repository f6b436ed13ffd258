// The pauses between tries on a stream that nothing can wait on (a
// PIPE_NOWAIT pipe on Windows; on POSIX a descriptor that poll calls ready
// in vain, or cannot wait on): how late an arrival is seen after a quiet
// spell, and how many wake-ups the spell costs. Plain arithmetic, tested on
// every platform; that the Windows program sleeps these pauses is proved
// under Wine by the Nowait rows and by check-waits, that the POSIX one does
// by the faults suite's rows of a descriptor ready in vain.

#include "../src/backoff.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using tobrenzel::Backoff;

// The bound that doc/windows.md gives the pauses, in milliseconds: written
// here, not read from the code, so that another bound fails.
constexpr unsigned bound_ms = 16;

// What trying again through a quiet spell of so many milliseconds cost.
struct Spell {
  unsigned tries = 0;
  unsigned longest_pause = 0;
  unsigned pause_after = 0; // the pause that follows the spell: how late an arrival is seen
};

Spell quiet_for(unsigned ms) {
  Backoff backoff;
  Spell spell;
  for (unsigned slept = 0; slept < ms; ++spell.tries) {
    const unsigned pause = backoff.next_pause();
    spell.longest_pause = std::max(spell.longest_pause, pause);
    slept += pause;
  }
  spell.pause_after = backoff.next_pause();
  return spell;
}

TEST(Backoff, FirstTryAgainIsAtOnce) { EXPECT_EQ(Backoff().next_pause(), 0u); }

// The pause doubles from 1 ms: none is longer than the time already waited
// plus 1 ms, so an arrival soon after a quiet moment is seen soon, as it is
// after a long one at most the bound late.
TEST(Backoff, NoPauseOutgrowsTheWaitSoFar) {
  Backoff backoff;
  unsigned waited = 0;
  for (int i = 0; i < 1000; ++i) {
    const unsigned pause = backoff.next_pause();
    EXPECT_LE(pause, waited + 1) << "pause " << i << " after " << waited << " ms";
    EXPECT_LE(pause, bound_ms) << "pause " << i;
    waited += pause;
  }
}

// However long the quiet, the next line is seen at most the bound late: a
// pause that doubled without end would see a line 3 s late after 3 s.
TEST(Backoff, ArrivalAfterAnyQuietSpellIsSeenWithinTheBound) {
  for (const unsigned ms : {10u, 100u, 2'000u, 5'000u, 60'000u, 3'600'000u}) {
    const Spell spell = quiet_for(ms);
    EXPECT_LE(spell.longest_pause, bound_ms) << ms << " ms quiet";
    EXPECT_LE(spell.pause_after, bound_ms) << ms << " ms quiet";
  }
}

// The pauses grow to the bound, so a wait does not spin: a quiet spell
// costs a wake-up for each bound's length of it, and a few on the way up.
TEST(Backoff, QuietSpellCostsFewWakeUps) {
  EXPECT_LE(quiet_for(2'000).tries, 2'000 / bound_ms + 8);
  EXPECT_GE(quiet_for(2'000).tries, 2'000 / bound_ms);
}

} // namespace
