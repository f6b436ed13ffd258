// bench_prompt_peer LINES PROGRAM [ARGUMENTS...]: talks to PROGRAM as a
// person or a script at a prompt does: it sends each line only once the
// reply to the line before it and the next prompt have come, checks each
// reply, and prints the lines a second that the conversation went at.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

static const char prompt[] = "Send a message: ";
static const char prefix[] = "Tobrenzel: ";

// Reads from fd as many bytes as expected holds; 0 when they are those.
static int await_text(int fd, const char* expected, std::size_t size) {
  static char got[1 << 16];
  std::size_t have = 0;
  while (have < size) {
    const ssize_t n = read(fd, got + have, sizeof got - have);
    if (n <= 0)
      return -1;
    have += static_cast<std::size_t>(n);
  }
  return have == size && std::memcmp(got, expected, size) == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_prompt_peer LINES PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const long lines = std::atol(argv[1]);
  int to[2], from[2];
  if (pipe(to) != 0 || pipe(from) != 0)
    return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to[0], 0);
    dup2(from[1], 1);
    close(to[0]);
    close(to[1]);
    close(from[0]);
    close(from[1]);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  char expected[256];
  int size = std::snprintf(expected, sizeof expected, "You are now talking to Tobrenzel!\n%s", prompt);
  if (await_text(from[0], expected, static_cast<std::size_t>(size)) != 0) {
    std::fprintf(stderr, "bench_prompt_peer: no opening\n");
    return 1;
  }
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < lines; ++i) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "message %08ld\n", i);
    if (write(to[1], line, static_cast<std::size_t>(length)) != length)
      return 1;
    size = std::snprintf(expected, sizeof expected, "%s%.*s\n%s", prefix, length - 1, line, prompt);
    if (await_text(from[0], expected, static_cast<std::size_t>(size)) != 0) {
      std::fprintf(stderr, "bench_prompt_peer: wrong reply to line %ld\n", i);
      return 1;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (write(to[1], "!stop\n", 6) != 6)
    return 1;
  close(to[1]);
  int status;
  waitpid(pid, &status, 0);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  std::printf("%.0f\n", static_cast<double>(lines) / seconds);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
