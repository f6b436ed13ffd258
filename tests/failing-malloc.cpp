// Preloaded into the program under test, this fails the first allocation
// that the program's own code asks for once main has begun, as malloc fails
// when memory runs out, and passes every other to the C library's
// allocator. The allocation is found by what it is, the program's first,
// not by its size, so that a buffer of another size is failed all the same.
// When TOBRENZEL_FAILED_MALLOC names a file, the library creates it on
// failing the allocation, so that a test knows the failure happened; and
// TOBRENZEL_LOADED_MALLOC when the program starts with the library loaded,
// which a program linked statically never does.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

// Creates the file that the variable names, if it names one.
void mark(const char* variable) {
  if (const char* path = std::getenv(variable)) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
      close(fd);
  }
}

using Main = int (*)(int, char**, char**);
using StartMain = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);

// The program's main, and the base of the image that holds it, once known.
Main program_main = nullptr;
std::atomic<const void*> program_image = nullptr;

int entered_main(int argc, char** argv, char** envp) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(program_main), &info) != 0)
    program_image.store(info.dli_fbase);
  return program_main(argc, argv, envp);
}

// Whether caller lies in the program's image. The look-up is kept from
// coming back here, should the loader allocate for it.
bool from_program(const void* caller) {
  static std::atomic<bool> looking = false;
  const void* image = program_image.load();
  if (image == nullptr || looking.exchange(true))
    return false;
  Dl_info info{};
  const bool found = dladdr(caller, &info) != 0 && info.dli_fbase == image;
  looking.store(false);
  return found;
}

} // namespace

// The C library's start of a dynamically linked program, which calls main:
// main is wrapped, so that the allocations before it, the loader's and the
// C library's own, are passed.
extern "C" int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*rtld_fini)(), void* stack_end) {
  const auto next = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
  program_main = main;
  mark("TOBRENZEL_LOADED_MALLOC");
  return next(entered_main, argc, argv, init, fini, rtld_fini, stack_end);
}

extern "C" void* malloc(std::size_t size) {
  static std::atomic<bool> failed = false;
  if (from_program(__builtin_return_address(0)) && !failed.exchange(true)) {
    mark("TOBRENZEL_FAILED_MALLOC");
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
