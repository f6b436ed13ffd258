// Preloaded into the program under test, this fails the first allocation
// of the output buffer's size, 64 KiB, as malloc fails when memory runs out,
// and passes every other to the C library's allocator.

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
  static std::atomic<bool> failed = false;
  if (size == 64 * 1024 && !failed.exchange(true)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
