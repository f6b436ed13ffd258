// A Windows program built with tobrenzel.exe's stack guard, for the test
// windows.stack_guard. It prints the guard as a constructor saw it and as
// main sees it; with "smash" it then overruns an array on its stack, and
// with "overflow" a copy that _FORTIFY_SOURCE checks.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// A constructor with a protected frame: had the guard been seeded after
// it, its own check would fail on the way out.
struct Early {
  std::uintptr_t guard;
  Early() {
    volatile char frame[32] = {};
    guard = __stack_chk_guard + static_cast<std::uintptr_t>(static_cast<unsigned char>(frame[0]));
  }
};
const Early early;

// The writes go through a pointer that the optimiser cannot follow: writes
// it could see past the end of the array it would take for unreachable,
// and at -O3 it cuts the loop down to the array's eight bytes.
[[gnu::noinline]] void smash(std::size_t size) {
  char frame[8];
  volatile char* volatile at = frame;
  for (std::size_t i = 0; i < size; ++i)
    at[i] = 'x';
}

[[gnu::noinline]] void overflow(const char* text, std::size_t size) {
  char frame[8];
  std::memcpy(frame, text, size);
  std::printf("%.*s\n", static_cast<int>(sizeof frame), frame);
}

} // namespace

int main(int argc, char** argv) {
  std::printf("constructor %016llx main %016llx\n", static_cast<unsigned long long>(early.guard),
              static_cast<unsigned long long>(__stack_chk_guard));
  std::fflush(stdout);
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "smash")
    smash(static_cast<std::size_t>(argc) * 32);
  if (what == "overflow")
    overflow("far more than eight bytes", static_cast<std::size_t>(argc) * 12);
  return 0;
}
