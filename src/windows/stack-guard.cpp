// The stack protector's guard and its failure handlers, in place of those
// of the compiler's runtime library, which seeds the guard in a constructor
// through CryptAcquireContext and CryptGenRandom. Those load the system's
// crypto providers, crypt32 and rsaenh among them, before main, which more
// than doubled the program's start-up time (doc/windows.md). RtlGenRandom,
// in the ADVAPI32.dll that the program imports anyway, reads the same
// random source with none of them. The test windows.stack_guard pins what
// must not change: a smashed stack is caught, and the guard differs from
// run to run; windows.hardening, that no crypto provider is loaded.

#include <cstdint>
#include <windows.h>

// RtlGenRandom, under the name that ADVAPI32.dll exports it by.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG size);

// All three are kept through link-time optimisation (gnu::used): the
// compiler refers to them only from the code it generates last, after the
// optimiser would have dropped them as unused.
extern "C" {

// The value that every protected function keeps below its return address
// and compares before it returns. Until it is seeded, it is the terminator
// guard: a zero, a line feed and 0xFF stop most string functions.
[[gnu::used]] std::uintptr_t __stack_chk_guard = 0xFF0A00;

// What the checks end in: one line on standard error, as from any program
// built with a stack protector, then the end of the process with the status
// that Windows gives a failed stack check. TerminateProcess runs none of the
// program's code on a stack that is known to be corrupt.
[[noreturn]] static void fail(const char* message, DWORD size) {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, size, &put, nullptr);
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  ExitProcess(STATUS_STACK_BUFFER_OVERRUN);
}

[[noreturn, gnu::used]] void __stack_chk_fail() {
  constexpr char message[] = "*** stack smashing detected ***: terminated\r\n";
  fail(message, sizeof message - 1);
}

// The checked string functions of _FORTIFY_SOURCE end here when a copy
// would overflow its buffer.
[[noreturn, gnu::used]] void __chk_fail() {
  constexpr char message[] = "*** buffer overflow detected ***: terminated\r\n";
  fail(message, sizeof message - 1);
}

} // extern "C"

namespace {

// Seeds the guard when the process starts. It must keep nothing of its own
// on the stack: a protected frame of its own would be checked against the
// new guard on the way out. The lowest byte stays zero, as on Linux, so that
// a string read or copied up to the guard stops short of the rest of it.
__attribute__((no_stack_protector)) void NTAPI seed_stack_guard(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_PROCESS_ATTACH &&
      SystemFunction036(&__stack_chk_guard, sizeof __stack_chk_guard) != FALSE)
    __stack_chk_guard &= ~std::uintptr_t{0xFF};
}

} // namespace

// Windows calls the thread-local storage callbacks of a program, in the
// order of their sections, before its entry point: this one comes first,
// before the C runtime's own (.CRT$XLC onwards) and before any constructor
// or other protected function runs.
extern "C"
    [[gnu::section(".CRT$XLB"), gnu::used]] const PIMAGE_TLS_CALLBACK tobrenzel_seed_stack_guard =
        seed_stack_guard;
