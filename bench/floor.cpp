// The floor for the program through pipes: it reads standard input in the
// same 64 KiB blocks and writes as many bytes as the program writes for the
// same input, in full blocks of 64 KiB as the input arrives, as the
// program's buffer does, but it does no work for any line.
// Usage: floor OUTPUT_BYTES INPUT_BYTES
#include <algorithm>
#include <cstdlib>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

char block[64 * 1024];

#if defined(_WIN32)
HANDLE in, out;

void open_streams() {
  in = GetStdHandle(STD_INPUT_HANDLE);
  out = GetStdHandle(STD_OUTPUT_HANDLE);
}

// Bytes read into block, 0 at the end or on a failure.
unsigned long long read_block() {
  DWORD got = 0;
  return ReadFile(in, block, sizeof block, &got, nullptr) != 0 ? got : 0;
}

// Bytes written of size, 0 on a failure.
unsigned long long write_block(unsigned long long size) {
  DWORD put = 0;
  return WriteFile(out, block, static_cast<DWORD>(size), &put, nullptr) != 0 ? put : 0;
}
#else
void open_streams() {}

unsigned long long read_block() {
  const ssize_t got = read(0, block, sizeof block);
  return got > 0 ? static_cast<unsigned long long>(got) : 0;
}

unsigned long long write_block(unsigned long long size) {
  const ssize_t put = write(1, block, size);
  return put > 0 ? static_cast<unsigned long long>(put) : 0;
}
#endif

} // namespace

int main(int argc, char** argv) {
  open_streams();
  if (argc != 3)
    return 2;
  const unsigned long long output = std::strtoull(argv[1], nullptr, 10);
  const unsigned long long input = std::strtoull(argv[2], nullptr, 10);
  unsigned long long read = 0;
  unsigned long long written = 0;
  for (bool more = true; more;) {
    const unsigned long long got = read_block();
    more = got > 0;
    read += got;
    // The program's output for the input so far, in whole blocks; all of
    // it at the end.
    const unsigned long long owed = more && input > 0 && read < input
                                        ? output * read / input / sizeof block * sizeof block
                                        : output;
    while (written < owed) {
      const unsigned long long put =
          write_block(std::min<unsigned long long>(owed - written, sizeof block));
      if (put == 0)
        return 1;
      written += put;
    }
  }
  return 0;
}
