// Standard streams on POSIX: plain descriptors 0 and 1. A descriptor that
// another program left non-blocking is waited on with poll, so that a full
// or empty pipe never looks like a failure.

#include "../streams.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tobrenzel {

namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr int error_fd = 2;
// One system call moves at most this much, within every system's limits.
constexpr std::size_t max_transfer = 1 << 30;

// What a wait on a descriptor ended with.
enum class Wait { ready, hung_up, failed };

// Waits until fd is ready for events. A wait that ends with a hang-up or an
// error and no readiness is no readiness (a terminal whose other end has
// closed answers POLLHUP at once, for ever): the transfer made once more
// tells what happened. failed, with errno set, when it cannot wait.
Wait wait_until_ready(int fd, short events) {
  pollfd watched = {fd, events, 0};
  for (;;) {
    const int n = poll(&watched, 1, -1);
    if (n > 0)
      return (watched.revents & events) != 0 ? Wait::ready : Wait::hung_up;
    if (n < 0 && errno != EINTR)
      return Wait::failed;
  }
}

// Whether errno says that the call would have had to wait.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Whether a write's errno says that nobody reads the output any more: the
// pipe's reader has closed it, or the connection's peer has reset or
// dropped it.
bool reader_gone() {
  return errno == EPIPE || errno == ECONNRESET || errno == ECONNABORTED || errno == ENOTCONN ||
         errno == ETIMEDOUT;
}

} // namespace

Transfer PlatformInput::read(char* buffer, std::size_t size) {
  for (bool hung_up = false;;) {
    const ssize_t n = ::read(input_fd, buffer, std::min(size, max_transfer));
    if (n > 0)
      return {Transfer::Outcome::moved, static_cast<std::size_t>(n)};
    if (n == 0)
      return {Transfer::Outcome::ended};
    if (errno == EINTR)
      continue;
    if (would_block() && !hung_up) {
      const Wait wait = wait_until_ready(input_fd, POLLIN);
      hung_up = wait == Wait::hung_up;
      if (wait != Wait::failed)
        continue;
    }
    return {Transfer::Outcome::failed, 0, errno};
  }
}

// A look at standard input that does not wait; a regular file is always
// ready. A hang-up or an error without input, and a look that fails or is
// interrupted, tell nothing of what the read will do: not ready.
bool PlatformInput::ready() {
  pollfd watched = {input_fd, POLLIN, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

PlatformOutput::PlatformOutput(OutputChannel channel)
    : fd_(channel == OutputChannel::standard_error ? error_fd : output_fd) {}

Transfer PlatformOutput::write(const char* data, std::size_t size) {
  const int fd = fd_;
  for (bool hung_up = false;;) {
    const ssize_t n = ::write(fd, data, std::min(size, max_transfer));
    if (n > 0)
      return {Transfer::Outcome::moved, static_cast<std::size_t>(n)};
    if (n == 0)
      return {Transfer::Outcome::failed, 0, EIO};
    if (errno == EINTR)
      continue;
    if (would_block() && !hung_up) {
      const Wait wait = wait_until_ready(fd, POLLOUT);
      hung_up = wait == Wait::hung_up;
      if (wait != Wait::failed)
        continue;
    }
    // A hang-up that still leaves no room: nobody takes the output.
    if (reader_gone() || (hung_up && would_block()))
      return {Transfer::Outcome::reader_gone, 0, errno};
    return {Transfer::Outcome::failed, 0, errno};
  }
}

// A file system may report a failed write only when the file is closed.
int PlatformOutput::close() {
  if (fd_ != output_fd)
    return 0;
  return ::close(output_fd) == 0 || errno == EINTR ? 0 : errno;
}

// The same regular file is refused wherever its positions stand: the
// program writes its greeting before it reads, so the reader meets it even
// in a file that the shell has emptied (<f >f), read to its end, or
// appended to (<f >>f); and with one open file on both sides (<>f >&0) the
// greeting goes over the input not yet read. The two ends of one pipe, or
// one FIFO on both sides, hand the program its own replies to answer until
// the pipe is full and the write waits for good; a block device, like a
// file, is written over. A socket's two directions are apart (one
// connected socket on both sides is how a network daemon hands over a
// connection), and a character device (a terminal, /dev/null) holds no
// output to read back.
Separation separate_streams() {
  struct stat in, out;
  const bool same = fstat(input_fd, &in) == 0 && fstat(output_fd, &out) == 0 &&
                    (S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode) || S_ISBLK(in.st_mode)) &&
                    in.st_dev == out.st_dev && in.st_ino == out.st_ino;
  return {same ? Separation::Verdict::same : Separation::Verdict::apart};
}

std::string_view describe(int error, std::span<char> room) {
  const char* text = std::strerror(error);
  const std::size_t size = std::min(std::strlen(text), room.size());
  std::copy_n(text, size, room.data());
  return {room.data(), size};
}

std::string_view describe_no_memory(std::span<char> room) { return describe(ENOMEM, room); }

// A read never reports an interrupt here: SIGINT ends the program while it
// waits. Should one be reported, the program ends as the signal ends it.
void end_interrupted() {
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
  std::_Exit(128 + SIGINT);
}

} // namespace tobrenzel
