// Built with the program's options (tobrenzel_options), for
// tests/check-hardening.cmake: it compiles only where the C library
// applies FORTIFY_SOURCE at the level that the build chose, given as
// TOBRENZEL_FORTIFY_LEVEL, and it holds what the program need not: a copy
// into an array of known size, which FORTIFY_SOURCE turns into a checked
// call, and a stack frame larger than a page, which stack clash protection
// probes page by page. The program's own copies go into buffers whose
// sizes are known only at run time, and its frames are small.
#include <cstdio>
#include <cstring>

#if defined(__USE_FORTIFY_LEVEL)
#define FORTIFY_APPLIED __USE_FORTIFY_LEVEL
#elif defined(__MINGW_FORTIFY_LEVEL)
#define FORTIFY_APPLIED __MINGW_FORTIFY_LEVEL
#endif
#if defined(TOBRENZEL_FORTIFY_LEVEL) && FORTIFY_APPLIED != TOBRENZEL_FORTIFY_LEVEL
#error "the C library does not apply FORTIFY_SOURCE at the level that the build chose: it applies it only to optimised code, so with the build type None the flags must give -O (on Debian, dpkg-buildflags gives them: install dpkg-dev), and level 3 only from glibc 2.34"
#endif

int main(int argc, char** argv) {
  char line[1 << 16];
  line[0] = '\0';
  if (argc > 1) {
    std::strcpy(line, argv[1]);
  }
  std::puts(line);
}
