// Standard streams on POSIX: plain descriptors 0 and 1. Three questions
// are answered here, each by one rule: whether the two are one object
// (separate_streams), whether a transfer that says "try again" must wait
// (Wait), and whether a read may wait (PlatformInput::ready).

#include "platform_streams.h"
#include "../backoff.h"
#include "interval.h"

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
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/sysmacros.h>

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

// Makes a call again for as long as a signal interrupts it.
template <typename Call> auto again(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR)
      return result;
  }
}

// Whether errno says that the call would have had to wait.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Whether a write's errno says that nobody reads the output any more: the
// pipe's reader has closed it, the connection's peer has reset or dropped
// it, or a datagram socket's peer has closed (ECONNREFUSED).
bool reader_gone() {
  return errno == EPIPE || errno == ECONNRESET || errno == ECONNABORTED || errno == ENOTCONN ||
         errno == ETIMEDOUT || errno == ECONNREFUSED;
}

// The waits of one transfer that said "try again". Every descriptor gets
// the same answer, blocking or not: it is waited on until poll calls it
// ready. The flags are never asked: another process that shares the open
// file may change them between any two calls, and a blocking descriptor
// says "try again" too, as a socket does when its timeout has passed. But
// poll may call a descriptor ready while the transfer still says "try
// again" (a device or a file system that is always ready, a socket whose
// error queue holds entries and so reports POLLERR for as long as they
// stay, a hang-up), or may refuse to wait at all (with no descriptor
// allowed, it fails with EINVAL): then each further try comes after a
// pause that doubles up to a bound, so that such a wait costs few wake-ups
// and never spins.
class Wait {
public:
  Wait(int fd, short events) : fd_(fd), events_(events) {}

  // Waits before the transfer is tried again, with errno as it was.
  void again() {
    const int error = errno;
    if (polled_ || !can_poll_)
      sleep_for(backoff_.next_pause());
    if (can_poll_) {
      pollfd watched = {fd_, events_, 0};
      const int n = tobrenzel::again([&] { return poll(&watched, 1, -1); });
      can_poll_ = n > 0;
      polled_ = can_poll_;
      revents_ = can_poll_ ? watched.revents : short{0};
    }
    errno = error;
  }

  // Whether the last wait ended with a hang-up and no readiness: for
  // output, that nothing more can go (a terminal whose other end has
  // closed says so, and a write to it still says "try again", for ever).
  bool hung_up() const { return (revents_ & POLLHUP) != 0 && (revents_ & events_) == 0; }

private:
  static void sleep_for(unsigned ms) {
    if (ms == 0)
      return;
    const timespec interval = as_interval(ms);
    nanosleep(&interval, nullptr);
  }

  int fd_;
  short events_;
  short revents_ = 0;
  bool can_poll_ = true;
  bool polled_ = false;
  Backoff backoff_;
};

// Whether fd is a terminal.
bool terminal(int fd) {
  termios settings;
  return again([&] { return tcgetattr(fd, &settings); }) == 0;
}

// What standard input's kind tells, asked once: a descriptor keeps its
// kind for good.
//
// Whether poll tells exactly when a read will not wait: it does for a pipe,
// a FIFO, a socket and a terminal. It does not for a regular file, which it
// calls ready though a network or FUSE file system may keep its read
// waiting, nor for a device, which answers poll as its driver likes; nor
// when the look fails. Of those it tells, a read that comes back short
// says as much for free, where a read takes what is there: a pipe's, a
// FIFO's, a stream socket's, and a terminal's, which hands over a line at
// a time as it is typed; not a message socket's, whose read takes one
// message of the many that may wait.
//
// Whether what was read can be given back: a regular file or a block
// device can be left where its reader stopped; what was read from a pipe,
// a socket or a terminal is gone.
PlatformInput::Kind kind_of(int fd) {
  struct stat st;
  if (again([&] { return fstat(fd, &st); }) != 0)
    return {};
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
    return {.seekable = true};
  if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && terminal(fd)))
    return {.readiness_told = true, .told_by_short_reads = true};
  if (!S_ISSOCK(st.st_mode))
    return {};
  int type = 0;
  socklen_t size = sizeof type;
  return {.readiness_told = true,
          .told_by_short_reads =
              getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM};
}

} // namespace

Transfer PlatformInput::read(char* buffer, std::size_t size) {
  for (Wait wait(input_fd, POLLIN);;) {
    const ssize_t n = ::read(input_fd, buffer, std::min(size, max_transfer));
    if (n > 0) {
      emptied_ = kind_.told_by_short_reads && static_cast<std::size_t>(n) < size;
      return {Transfer::Outcome::moved, static_cast<std::size_t>(n)};
    }
    if (n == 0)
      return {Transfer::Outcome::ended};
    if (errno == EINTR)
      continue;
    if (!would_block())
      return {Transfer::Outcome::failed, 0, errno};
    wait.again();
  }
}

PlatformInput::PlatformInput() : kind_(kind_of(input_fd)) {}

// A file or a block device is left just after the stop line, for whoever
// reads it next.
void PlatformInput::give_back(std::size_t count) {
  if (count > 0 && kind_.seekable)
    lseek(input_fd, -static_cast<off_t>(count), SEEK_CUR);
}

// Whether standard input holds input now, where the system tells exactly:
// after a read that came back short, no; else a look that does not wait. A
// hang-up or an error without input, and a look that fails or is
// interrupted, tell nothing of what the read will do: not ready, and what
// is pending goes out before the read.
bool PlatformInput::ready() {
  pollfd watched = {input_fd, POLLIN, 0};
  return kind_.readiness_told && !emptied_ && poll(&watched, 1, 0) == 1 &&
         (watched.revents & POLLIN) != 0;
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
    if (would_block() && !hung_up) {
      wait.again();
      continue;
    }
    if (reader_gone() || (hung_up && would_block()))
      return {Transfer::Outcome::reader_gone, 0, errno};
    return {Transfer::Outcome::failed, 0, errno};
  }
}

// A file system may report a failed write only when the file is closed.
int PlatformOutput::finish() {
  if (fd_ != output_fd)
    return 0;
  return ::close(output_fd) == 0 || errno == EINTR ? 0 : errno;
}

namespace {

// Whether fd is a pseudo-terminal's master whose own terminal is the one
// that other, a terminal too, writes to. The kernel names the master's
// terminal itself: it opens it for the master as a path alone, which opens
// no terminal, so that the master never sees it closed, and fstat tells
// whether that is other's, in whichever instance of the pseudo-terminals'
// file system, and whether /dev/pts is there at all. /dev/tty stands for
// the controlling terminal, which the master's terminal is when it
// belongs to the program's own session. Where the kernel cannot say (one
// older than the call, an emulator without it), nothing proves a loop,
// and the two are taken for apart.
bool master_of(int fd, int other, const struct stat& other_stat) {
#if defined(__linux__) && defined(TIOCGPTPEER)
  // Only a terminal is asked what only terminals answer.
  if (!terminal(fd) || !terminal(other))
    return false;
  const int own = again([&] { return ioctl(fd, TIOCGPTPEER, O_PATH | O_CLOEXEC); });
  if (own == -1)
    return false;
  struct stat st;
  const bool looked = again([&] { return fstat(own, &st); }) == 0;
  close(own);
  if (!looked)
    return false;
  if (major(other_stat.st_rdev) == 5 && minor(other_stat.st_rdev) == 0) {
    pid_t session = 0;
    return again([&] { return ioctl(fd, TIOCGSID, &session); }) == 0 && session == getsid(0);
  }
  return st.st_dev == other_stat.st_dev && st.st_ino == other_stat.st_ino;
#else
  static_cast<void>(fd);
  static_cast<void>(other);
  static_cast<void>(other_stat);
  return false;
#endif
}

// The inode of the local socket to which the socket sock is connected, its
// peer, or 0 when it has none or the kernel cannot say. Only the kernel's
// socket diagnostics tell a socket's peer, and their answer counts only
// when it is about the very socket asked of. Where they cannot be asked, as
// on other systems and under an emulator, nothing proves a loop.
unsigned peer_of(const struct stat& sock) {
#if defined(__linux__)
  const int diagnostics =
      again([] { return socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); });
  if (diagnostics == -1)
    return 0;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = AF_UNIX;
  query.request.udiag_states = ~0u;
  query.request.udiag_ino = static_cast<__u32>(sock.st_ino);
  query.request.udiag_show = UDIAG_SHOW_PEER;
  query.request.udiag_cookie[0] = query.request.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
  char answer[1024];
  unsigned peer = 0;
  ssize_t size = 0;
  if (again([&] { return send(diagnostics, &query, sizeof query, 0); }) ==
          static_cast<ssize_t>(sizeof query) &&
      (size = again([&] { return recv(diagnostics, answer, sizeof answer, 0); })) >=
          static_cast<ssize_t>(sizeof(nlmsghdr))) {
    // The answer: a header, the socket's description, then its
    // attributes, each aligned to four bytes; the macros of the kernel's
    // headers for them are C casts.
    nlmsghdr header;
    std::memcpy(&header, answer, sizeof header);
    const std::size_t end = std::min(static_cast<std::size_t>(size), std::size_t{header.nlmsg_len});
    constexpr auto aligned = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
    const std::size_t attributes = aligned(sizeof header) + aligned(sizeof(unix_diag_msg));
    unix_diag_msg described;
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && end >= aligned(sizeof header) + sizeof described) {
      std::memcpy(&described, answer + aligned(sizeof header), sizeof described);
      for (std::size_t at = attributes;
           described.udiag_ino == sock.st_ino && at + sizeof(rtattr) <= end;) {
        rtattr attribute;
        std::memcpy(&attribute, answer + at, sizeof attribute);
        if (attribute.rta_len < sizeof attribute || at + attribute.rta_len > end)
          break;
        __u32 found;
        if (attribute.rta_type == UNIX_DIAG_PEER &&
            attribute.rta_len >= sizeof attribute + sizeof found) {
          std::memcpy(&found, answer + at + aligned(sizeof attribute), sizeof found);
          peer = found;
        }
        at += aligned(attribute.rta_len);
      }
    }
  }
  close(diagnostics);
  return peer;
#else
  static_cast<void>(sock);
  return 0;
#endif
}

} // namespace

// The object behind each stream is asked of the kernel as it names its
// kind, never through a path: a regular file, a pipe or a FIFO by its
// device and inode; a block device by the device it names, whatever node
// opened it; a pseudo-terminal's master by its own terminal; a socket by
// the peer to which it sends. Standard input is then refused when it is
// the object that standard output writes to. The program writes its
// greeting before it reads, so the reader meets it in the same regular
// file wherever its positions stand (emptied by the shell, <f >f; read to
// its end; appended to, <f >>f), and with one open file on both sides
// (<>f >&0) the greeting goes over the input not yet read; a block device
// is written over alike. The two ends of one pipe, one FIFO on both sides,
// a master and its own terminal, and a socket that sends to the socket on
// standard input hand the program its own replies to answer for ever. A
// socket's two directions are apart (one connected socket on both sides is
// how a network daemon hands over a connection), and a character device
// other than a terminal holds no output to read back. Where a look at
// either stream fails, its kind is unknown, and it may be a file that a
// loop destroys: the program refuses. But a closed descriptor is no file
// to read back, and the read or write that meets it says so in turn.
Separation separate_streams() {
  using enum Separation::Verdict;
  struct stat in, out;
  if (again([&] { return fstat(input_fd, &in); }) != 0)
    return {errno == EBADF ? apart : input_unknown, errno == EBADF ? 0 : errno};
  if (again([&] { return fstat(output_fd, &out); }) != 0)
    return {errno == EBADF ? apart : output_unknown, errno == EBADF ? 0 : errno};
  const bool one_node = in.st_dev == out.st_dev && in.st_ino == out.st_ino;
  if ((S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode)) && one_node)
    return {same};
  if (S_ISBLK(in.st_mode) && S_ISBLK(out.st_mode) && in.st_rdev == out.st_rdev)
    return {same};
  if (S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && !one_node &&
      (master_of(input_fd, output_fd, out) || master_of(output_fd, input_fd, in)))
    return {same};
  if (S_ISSOCK(in.st_mode) && S_ISSOCK(out.st_mode) && !one_node && peer_of(out) == in.st_ino)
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
