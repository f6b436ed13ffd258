// The conversation as a plain C program writes it: each reply and the
// next prompt at once, in one write, and a read for each block of input:
// two system calls a line for a peer that waits for the prompt.

#include <cstring>
#include <unistd.h>

static void put(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(1, text, size);
    if (n <= 0)
      _exit(1);
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

int main() {
  static char in[1 << 16], out[(1 << 16) + 64];
  static const char opening[] = "You are now talking to Tobrenzel!\nSend a message: ";
  static const char farewell[] = "You have stopped talking to Tobrenzel.";
  put(opening, sizeof opening - 1);
  std::size_t have = 0;
  for (;;) {
    char* end = static_cast<char*>(std::memchr(in, '\n', have));
    if (end == nullptr) {
      const ssize_t n = read(0, in + have, sizeof in - have);
      if (n <= 0)
        return 0;
      have += static_cast<std::size_t>(n);
      continue;
    }
    const auto length = static_cast<std::size_t>(end - in);
    if (length == 5 && std::memcmp(in, "!stop", 5) == 0) {
      put(farewell, sizeof farewell - 1);
      return 0;
    }
    std::size_t size = 11;
    std::memcpy(out, "Tobrenzel: ", 11);
    std::memcpy(out + size, in, length);
    size += length;
    std::memcpy(out + size, "\nSend a message: ", 17);
    size += 17;
    put(out, size);
    have -= length + 1;
    std::memmove(in, end + 1, have);
  }
}
