// Standard streams on POSIX: plain descriptors 0 and 1. A descriptor that
// another program left non-blocking is waited on with poll, so that a full
// or empty pipe never looks like a failure.

#include "platform_streams.h"
#include "../backoff.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#endif

namespace tobrenzel {

namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr int error_fd = 2;
// One system call moves at most this much, within every system's limits.
constexpr std::size_t max_transfer = 1 << 30;

// Whether errno says that the call would have had to wait.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Whether a write's errno says that nobody reads the output any more: the
// pipe's reader has closed it, or the connection's peer has reset or
// dropped it.
bool reader_gone() {
  return errno == EPIPE || errno == ECONNRESET || errno == ECONNABORTED || errno == ENOTCONN ||
         errno == ETIMEDOUT;
}

// The waits of one transfer on a descriptor whose transfer said "try
// again". Neither that answer nor poll's is believed blindly. A descriptor
// that is not non-blocking has nothing to wait for: its "try again" (a
// socket's timeout, a device's or a file system's own answer) is a failure,
// as it is when the flags cannot be read. A non-blocking one is waited on
// with poll; but poll may call it ready while the transfer still says "try
// again" (a device that is always ready, a socket whose error queue holds
// entries and so reports POLLERR for as long as they stay, a hang-up), or
// may refuse to wait at all (with no descriptor allowed, it fails with
// EINVAL): then each further try comes after a pause that doubles up to a
// bound, so that such a wait costs few wake-ups and never spins.
class Wait {
public:
  Wait(int fd, short events) : fd_(fd), events_(events) {}

  // Waits before the transfer is tried again, after it said "try again";
  // false, with errno as the transfer left it, when that is a failure.
  bool again() {
    const int error = errno;
    if (!nonblocking_checked_) {
      const int flags = fcntl(fd_, F_GETFL);
      errno = error;
      if (flags == -1 || (flags & O_NONBLOCK) == 0)
        return false;
      nonblocking_checked_ = true;
    }
    if (polled_ || !can_poll_)
      sleep_for(backoff_.next_pause());
    if (can_poll_) {
      pollfd watched = {fd_, events_, 0};
      int n;
      while ((n = poll(&watched, 1, -1)) < 0 && errno == EINTR)
        ;
      can_poll_ = n > 0;
      polled_ = can_poll_;
      revents_ = can_poll_ ? watched.revents : short{0};
    }
    errno = error;
    return true;
  }

  // Whether the last wait ended with a hang-up and no readiness: for
  // output, that nothing more can go (a terminal whose other end has
  // closed says so, and a write to it still says "try again", for ever).
  bool hung_up() const { return (revents_ & POLLHUP) != 0 && (revents_ & events_) == 0; }

private:
  static void sleep_for(unsigned ms) {
    if (ms == 0)
      return;
    const timespec interval = {0, static_cast<long>(ms) * 1000000};
    nanosleep(&interval, nullptr);
  }

  int fd_;
  short events_;
  short revents_ = 0;
  bool nonblocking_checked_ = false;
  bool can_poll_ = true;
  bool polled_ = false;
  Backoff backoff_;
};

} // namespace

Transfer PlatformInput::read(char* buffer, std::size_t size) {
  for (Wait wait(input_fd, POLLIN);;) {
    const ssize_t n = ::read(input_fd, buffer, std::min(size, max_transfer));
    if (n > 0)
      return {Transfer::Outcome::moved, static_cast<std::size_t>(n)};
    if (n == 0)
      return {Transfer::Outcome::ended};
    if (errno == EINTR || (would_block() && wait.again()))
      continue;
    return {Transfer::Outcome::failed, 0, errno};
  }
}

// A file or a block device is left just after the stop line, for whoever
// reads it next; a pipe, a socket or a terminal cannot take back what was
// read.
void PlatformInput::give_back(std::size_t count) {
  struct stat in;
  if (count > 0 && fstat(input_fd, &in) == 0 && (S_ISREG(in.st_mode) || S_ISBLK(in.st_mode)))
    lseek(input_fd, -static_cast<off_t>(count), SEEK_CUR);
}

// A look at standard input that does not wait; a regular file is always
// ready. A hang-up or an error without input, and a look that fails or is
// interrupted, tell nothing of what the read will do: not ready. Nor is a
// non-blocking descriptor, or one whose flags cannot be read: poll may call
// it ready while its read still says "try again" and then waits, which it
// must not do with the prompt unwritten.
bool PlatformInput::ready() {
  const int flags = fcntl(input_fd, F_GETFL);
  if (flags == -1 || (flags & O_NONBLOCK) != 0)
    return false;
  pollfd watched = {input_fd, POLLIN, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

PlatformOutput::PlatformOutput(OutputChannel channel)
    : fd_(channel == OutputChannel::standard_error ? error_fd : output_fd) {}

// A message socket refuses a write larger than a message it carries
// (EMSGSIZE): the write is made smaller until the socket takes it, so that
// a long reply still reaches it whole, in messages of what it carries.
Transfer PlatformOutput::write(const char* data, std::size_t size) {
  const int fd = fd_;
  size = std::min(size, max_transfer);
  for (Wait wait(fd, POLLOUT);;) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0)
      return {Transfer::Outcome::moved, static_cast<std::size_t>(n)};
    if (n == 0)
      return {Transfer::Outcome::failed, 0, EIO};
    if (errno == EINTR)
      continue;
    if (errno == EMSGSIZE && size > 1) {
      size /= 2;
      continue;
    }
    // After a hang-up, the write made once more tells whether the reader
    // is gone (a pipe's says "Broken pipe"); one that still says "try
    // again" finds that nothing more can go.
    const bool hung_up = wait.hung_up();
    if (would_block() && !hung_up && wait.again())
      continue;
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

namespace {

// Whether fd is a pseudo-terminal's master whose terminal is other: the
// master's name for its terminal names that very device.
bool master_of(int fd, const struct stat& other) {
  char name[64];
  struct stat terminal;
  return ptsname_r(fd, name, sizeof name) == 0 && stat(name, &terminal) == 0 &&
         terminal.st_dev == other.st_dev && terminal.st_ino == other.st_ino;
}

// Whether the local socket in is connected to out: the two ends of one
// socket pair. Only the kernel's socket diagnostics tell a socket's peer;
// where they cannot be asked, as on other systems, the two are taken for
// apart, as two sockets on a daemon's two sides are.
bool peers(const struct stat& in, const struct stat& out) {
#if defined(__linux__)
  const int diagnostics = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diagnostics == -1)
    return false;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = AF_UNIX;
  query.request.udiag_states = ~0u;
  query.request.udiag_ino = static_cast<__u32>(in.st_ino);
  query.request.udiag_show = UDIAG_SHOW_PEER;
  query.request.udiag_cookie[0] = query.request.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
  char answer[1024];
  bool connected = false;
  ssize_t size = 0;
  if (send(diagnostics, &query, sizeof query, 0) == static_cast<ssize_t>(sizeof query) &&
      (size = recv(diagnostics, answer, sizeof answer, 0)) >=
          static_cast<ssize_t>(sizeof(nlmsghdr))) {
    // The answer: a header, the socket's description, then its
    // attributes, each aligned to four bytes; the macros of the kernel's
    // headers for them are C casts.
    nlmsghdr header;
    std::memcpy(&header, answer, sizeof header);
    const std::size_t end = std::min(static_cast<std::size_t>(size), std::size_t{header.nlmsg_len});
    constexpr auto aligned = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      for (std::size_t at = aligned(sizeof header) + aligned(sizeof(unix_diag_msg));
           at + sizeof(rtattr) <= end;) {
        rtattr attribute;
        std::memcpy(&attribute, answer + at, sizeof attribute);
        if (attribute.rta_len < sizeof attribute || at + attribute.rta_len > end)
          break;
        __u32 peer;
        if (attribute.rta_type == UNIX_DIAG_PEER &&
            attribute.rta_len >= sizeof attribute + sizeof peer) {
          std::memcpy(&peer, answer + at + aligned(sizeof attribute), sizeof peer);
          connected = peer == out.st_ino;
        }
        at += aligned(attribute.rta_len);
      }
    }
  }
  close(diagnostics);
  return connected;
#else
  static_cast<void>(in);
  static_cast<void>(out);
  return false;
#endif
}

} // namespace

// The same regular file is refused wherever its positions stand: the
// program writes its greeting before it reads, so the reader meets it even
// in a file that the shell has emptied (<f >f), read to its end, or
// appended to (<f >>f); and with one open file on both sides (<>f >&0) the
// greeting goes over the input not yet read. The two ends of one pipe, or
// one FIFO on both sides, hand the program its own replies to answer until
// the pipe is full and the write waits for good, and so do a
// pseudo-terminal's master and its terminal, and the two ends of one socket
// pair; a block device, like a file, is written over. A socket's two
// directions are apart (one connected socket on both sides is how a
// network daemon hands over a connection), and a character device (a
// terminal, /dev/null) holds no output to read back. When a look at either
// stream fails, nothing tells that they are apart, and the program refuses;
// but a closed descriptor is no file to read back, and the read or write
// that meets it says so in turn.
Separation separate_streams() {
  using enum Separation::Verdict;
  struct stat in, out;
  if (fstat(input_fd, &in) != 0)
    return {errno == EBADF ? apart : input_unknown, errno == EBADF ? 0 : errno};
  if (fstat(output_fd, &out) != 0)
    return {errno == EBADF ? apart : output_unknown, errno == EBADF ? 0 : errno};
  if ((S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode) || S_ISBLK(in.st_mode)) &&
      in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    return {same};
  if (S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && in.st_rdev != out.st_rdev &&
      (master_of(input_fd, out) || master_of(output_fd, in)))
    return {same};
  if (S_ISSOCK(in.st_mode) && S_ISSOCK(out.st_mode) && in.st_ino != out.st_ino && peers(in, out))
    return {same};
  return {apart};
}

std::string_view describe(int error, std::span<char> room) {
  const char* text = std::strerror(error);
  const std::size_t size = std::min(std::strlen(text), room.size());
  std::copy_n(text, size, room.data());
  return {room.data(), size};
}

std::string_view describe_no_memory(std::span<char> room) { return describe(ENOMEM, room); }

// A read never reports an interrupt here: SIGINT ends the program while it
// waits. Should one be reported, the program ends as the signal ends it;
// should the signal not end it, with the status that a shell gives a
// program that the signal ended.
void end_interrupted() {
  if (std::signal(SIGINT, SIG_DFL) != SIG_ERR)
    static_cast<void>(std::raise(SIGINT));
  std::_Exit(128 + SIGINT);
}

} // namespace tobrenzel
