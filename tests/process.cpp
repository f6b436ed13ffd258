#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tobrenzel_test {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

// A new pseudo-terminal: its master, opened with flags besides, and the
// name of its terminal in name.
int new_pseudo_terminal(int flags, char (&name)[128]) {
  const int master = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC | flags);
  if (master == -1 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0)
    fail("cannot make a pseudo-terminal");
  return master;
}

// The terminal of a pseudo-terminal, by its name.
int open_terminal(const char* name) {
  const int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal == -1)
    fail("cannot open the pseudo-terminal");
  return terminal;
}

// The test writes to children that may already have ended; that must show
// as a failed write, not end the test. Descriptors 0 to 2 are kept open so
// that no pipe of a child lands on one of them.
void prepare_test_process() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
      fail("cannot open /dev/null");
}

void set_nonblocking(int fd) {
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == -1)
    fail("fcntl");
}

void close_fd(int& fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// The two ends of a new TCP connection on the loopback.
void tcp_connection(int& connected, int& accepted) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener == -1 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(listener, 1) != 0)
    fail("cannot listen on the loopback");
  connected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connected == -1 || connect(connected, reinterpret_cast<sockaddr*>(&address), length) != 0)
    fail("cannot connect on the loopback");
  accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted == -1)
    fail("accept");
  close(listener);
}

// Two UDP sockets on the loopback, each connected to the other; the
// receiver's buffer holds all that a test sends.
void udp_pair(int& sender, int& receiver) {
  sockaddr_in address[2]{};
  int fds[2];
  for (int i = 0; i < 2; ++i) {
    fds[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    address[i].sin_family = AF_INET;
    address[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address[i];
    if (fds[i] == -1 || bind(fds[i], reinterpret_cast<sockaddr*>(&address[i]), length) != 0 ||
        getsockname(fds[i], reinterpret_cast<sockaddr*>(&address[i]), &length) != 0)
      fail("cannot bind on the loopback");
  }
  for (int i = 0; i < 2; ++i)
    if (connect(fds[i], reinterpret_cast<sockaddr*>(&address[1 - i]), sizeof address[0]) != 0)
      fail("cannot connect on the loopback");
  // Root may pass the system's limit; a smaller buffer drops datagrams.
  const int size = 64 << 20;
  if (setsockopt(fds[1], SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sender = fds[0];
  receiver = fds[1];
}

// One end of a TCP connection on the loopback whose other end has reset
// it: closed with SO_LINGER 0, which sends a reset, and seen to have
// arrived, so that the end's next write fails with ECONNRESET.
int reset_connection() {
  int connected, accepted;
  tcp_connection(connected, accepted);
  const linger abort = {1, 0};
  if (setsockopt(accepted, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0)
    fail("setsockopt");
  close(accepted);
  pollfd reset = {connected, POLLOUT, 0};
  while (poll(&reset, 1, -1) == -1 || (reset.revents & (POLLERR | POLLHUP)) == 0)
    ;
  return connected;
}

// What a child does with its descriptors between fork and exec, in order.
class FileActions {
public:
  void open(int fd, std::string path, int flags) {
    list_.push_back({Kind::open, fd, -1, std::move(path), flags});
  }
  void dup2(int from, int fd) { list_.push_back({Kind::dup2, fd, from, {}, 0}); }
  void close(int fd) { list_.push_back({Kind::close, fd, -1, {}, 0}); }

  // Applies the actions in the child, which may make only calls that are
  // safe after fork; false, with errno set, when one fails.
  bool apply() const {
    for (const Action& action : list_) {
      switch (action.kind) {
      case Kind::open: {
        const int fd = ::open(action.path.c_str(), action.flags, 0644);
        if (fd == -1)
          return false;
        if (fd != action.fd && (::dup2(fd, action.fd) == -1 || ::close(fd) == -1))
          return false;
        break;
      }
      case Kind::dup2:
        // A descriptor duplicated onto itself keeps its close-on-exec flag.
        if (action.from == action.fd ? fcntl(action.fd, F_SETFD, 0) == -1
                                     : ::dup2(action.from, action.fd) == -1)
          return false;
        break;
      case Kind::close:
        ::close(action.fd);
        break;
      }
    }
    return true;
  }

private:
  enum class Kind { open, dup2, close };
  struct Action {
    Kind kind;
    int fd;
    int from;
    std::string path;
    int flags;
  };
  std::vector<Action> list_;
};

// Starts argv with the given file actions, SIGPIPE as asked (the test
// itself ignores it) and an empty signal mask, in a process group of its
// own or a new session, so that what the child starts goes with it. The
// child inherits no descriptor of the test but its three streams, and is
// killed when the test process ends, however it ends: a test stopped by its
// timeout must leave no program behind that spins on. Returns once the
// child runs argv.
pid_t spawn(const std::vector<std::string>& argv, const FileActions& actions, bool new_session,
            Sigpipe sigpipe = Sigpipe::default_action) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The child reports on this pipe why it could not start argv; the pipe
  // closes, empty, once it has.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    fail("pipe2");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == -1)
    fail("fork");
  if (pid == 0) {
    // The parent may have ended before the request: then nothing kills the
    // child for it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
      _exit(127);
    sigset_t none;
    sigemptyset(&none);
    if ((new_session ? setsid() : setpgid(0, 0)) != -1 &&
        sigprocmask(SIG_SETMASK, &none, nullptr) == 0 &&
        (sigpipe == Sigpipe::ignored || std::signal(SIGPIPE, SIG_DFL) != SIG_ERR) &&
        actions.apply()) {
      if (report[1] > 3)
        close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
      close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
      execvp(args[0], args.data());
    }
    const int error = errno;
    static_cast<void>(!write(report[1], &error, sizeof error));
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) == -1 && errno == EINTR)
    ;
  close(report[0]);
  if (got > 0) {
    waitpid(pid, nullptr, 0);
    errno = error;
    fail("cannot start " + argv[0]);
  }
  return pid;
}

// Prints the start of long output only, with its length.
void print_text(const std::string& text, std::ostream* os) {
  constexpr std::size_t shown = 4096;
  *os << ::testing::PrintToString(text.substr(0, shown));
  if (text.size() > shown)
    *os << "... (" << text.size() << " bytes)";
}

} // namespace

void PrintTo(const Result& result, std::ostream* os) {
  *os << "{out: ";
  print_text(result.out, os);
  *os << ", err: ";
  print_text(result.err, os);
  *os << ", status: " << result.status << "}";
}

Child::Child(const std::vector<std::string>& argv, Stream in, Stream out, Stream err,
             Sigpipe sigpipe) {
  prepare_test_process();
  FileActions actions;
  std::vector<int> child_ends;
  int peer = -1; // the other end of the child's input, for Stream::peer()
  auto connect = [&](const Stream& stream, int target, bool child_reads, int& test_end) {
    if (stream.is_closed) {
      actions.close(target);
      return;
    }
    if (!stream.path.empty()) {
      actions.open(target, stream.path, stream.flags);
      return;
    }
    if (stream.as_input && in.socket_type != 0) {
      actions.dup2(0, target);
      test_end = in_;
      shared_ = true;
      return;
    }
    if (stream.as_peer) {
      actions.dup2(peer, target);
      return;
    }
    if (stream.as_input) {
      // The write end of the child's input pipe, opened anew, so that the
      // child's end blocks as a pipe from a shell does.
      const int own = open(("/proc/self/fd/" + std::to_string(in_)).c_str(), O_WRONLY | O_CLOEXEC);
      if (own == -1)
        fail("cannot open the input pipe for writing");
      actions.dup2(own, target);
      child_ends.push_back(own);
      return;
    }
    int ends[2];
    int child_end = -1;
    if (stream.hung_up) {
      char name[128];
      child_end = new_pseudo_terminal(O_NONBLOCK, name);
      close(open_terminal(name));
    } else if (stream.reset) {
      child_end = reset_connection();
    } else if (stream.terminal != 0) {
      char name[128];
      const int master = new_pseudo_terminal(0, name);
      const int terminal = open_terminal(name);
      child_end = stream.terminal == 1 ? master : terminal;
      peer = stream.terminal == 1 ? terminal : master;
      child_ends.push_back(peer);
    } else if (stream.over_udp) {
      udp_pair(child_end, test_end);
      set_nonblocking(test_end);
    } else if (stream.over_tcp) {
      tcp_connection(child_end, test_end);
      set_nonblocking(test_end);
      // Transmit timestamps made in software, reported with the software
      // clock (SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE).
      const int flags = (1 << 1) | (1 << 4);
      if (stream.timestamped &&
          setsockopt(child_end, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) != 0)
        fail("setsockopt SO_TIMESTAMPING");
      // Small buffers, so that the child's writes wait for the test to read.
      const int buffer = 16384;
      if (setsockopt(child_end, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) != 0 ||
          setsockopt(test_end, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0)
        fail("setsockopt SO_SNDBUF");
      if (stream.flags != 0 && fcntl(child_end, F_SETFL, stream.flags) == -1)
        fail("fcntl");
    } else {
      if (stream.socket_type != 0 ? socketpair(AF_UNIX, stream.socket_type | SOCK_CLOEXEC, 0, ends)
                                  : pipe2(ends, O_CLOEXEC | (stream.packet_mode ? O_DIRECT : 0)))
        fail(stream.socket_type != 0 ? "socketpair" : "pipe2");
      const bool first_for_child = child_reads || stream.socket_type != 0;
      child_end = first_for_child ? ends[0] : ends[1];
      test_end = first_for_child ? ends[1] : ends[0];
      if (stream.reader_gone) {
        close_fd(test_end);
      } else if (child_reads && out.as_peer) {
        peer = test_end;
        test_end = -1;
        child_ends.push_back(peer);
      } else {
        set_nonblocking(test_end);
      }
      if (stream.flags != 0 && fcntl(child_end, F_SETFL, stream.flags) == -1)
        fail("fcntl");
    }
    actions.dup2(child_end, target);
    child_ends.push_back(child_end);
  };
  packet_ = in.packet;
  connect(in, 0, true, in_);
  connect(out, 1, false, out_fd_);
  connect(err, 2, false, err_fd_);
  pid_ = spawn(argv, actions, false, sigpipe);
  for (int fd : child_ends)
    close(fd);
}

Child Child::on_terminal(const std::vector<std::string>& argv, int flags) {
  prepare_test_process();
  Child child;
  child.terminal_ = true;
  char name[128];
  const int master = new_pseudo_terminal(0, name);
  set_nonblocking(master);
  child.in_ = child.out_fd_ = master;

  // Opened in a new session, the terminal becomes the child's controlling
  // terminal, as in a login shell.
  FileActions actions;
  actions.open(0, name, O_RDWR | flags);
  actions.dup2(0, 1);
  actions.dup2(0, 2);
  child.pid_ = spawn(argv, actions, true);
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), in_(other.in_), out_fd_(other.out_fd_), err_fd_(other.err_fd_),
      terminal_(other.terminal_), shared_(other.shared_), packet_(other.packet_),
      pending_(std::move(other.pending_)), sent_(other.sent_), out_(std::move(other.out_)),
      err_(std::move(other.err_)), cpu_time_(other.cpu_time_) {
  other.pid_ = -1;
  other.in_ = other.out_fd_ = other.err_fd_ = -1;
}

Child::~Child() {
  if (pid_ > 0) {
    // A shell's program that outlives the shell is in the group too.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (terminal_ || shared_)
    in_ = -1;
  close_fd(in_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

template <typename Done> bool Child::pump(Done done, Clock::time_point deadline) {
  char buffer[64 * 1024];
  while (!done() && out_.size() + err_.size() <= output_limit) {
    pollfd fds[3];
    nfds_t count = 0;
    int* watched[3];
    const bool writing = sent_ < pending_.size() && in_ >= 0;
    if (writing) {
      fds[count] = {in_, POLLOUT, 0};
      watched[count++] = &in_;
    }
    for (int* fd : {&out_fd_, &err_fd_}) {
      if (*fd >= 0) {
        fds[count] = {*fd, POLLIN, 0};
        watched[count++] = fd;
      }
    }
    if (count == 0)
      break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      break;
    if (poll(fds, count, static_cast<int>(left.count()) + 1) == -1) {
      if (errno == EINTR)
        continue;
      fail("poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0)
        continue;
      int& fd = *watched[i];
      if (fds[i].events == POLLOUT) {
        const std::size_t unsent = pending_.size() - sent_;
        const ssize_t n =
            write(fd, pending_.data() + sent_, packet_ != 0 ? std::min(unsent, packet_) : unsent);
        if (n > 0)
          sent_ += static_cast<std::size_t>(n);
        else if (errno != EAGAIN && errno != EINTR) {
          // The child stopped reading; the rest is dropped.
          refused_ = true;
          sent_ = pending_.size();
        }
        continue;
      }
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (&fd == &err_fd_ ? err_ : out_).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // A terminal master reports EIO once the child has closed the
        // terminal: that is its end of output.
        if ((terminal_ || shared_) && &fd == &out_fd_)
          in_ = -1;
        close_fd(fd);
      }
    }
  }
  const bool finished = done();
  pending_.erase(0, sent_);
  sent_ = 0;
  return finished;
}

bool Child::send(std::string_view data) {
  pending_.append(data);
  const bool done =
      pump([this] { return sent_ == pending_.size() || in_ < 0; }, Clock::now() + patience);
  const bool taken = done && !refused_ && (in_ >= 0 || data.empty());
  refused_ = false;
  return taken;
}

void Child::close_input() {
  if (shared_ && in_ >= 0)
    shutdown(in_, SHUT_WR);
  if (shared_)
    in_ = -1;
  else if (!terminal_)
    close_fd(in_);
}

void Child::close_output() {
  if (!terminal_ && !shared_)
    close_fd(out_fd_);
}

bool Child::await_output(std::size_t size, Clock::time_point deadline) {
  return pump([&] { return out_.size() >= size; }, deadline);
}

Result Child::finish() {
  send({});
  close_input();
  return await_exit();
}

Result Child::await_exit() {
  const auto deadline = Clock::now() + patience;
  const bool ended = pump([this] { return out_fd_ < 0 && err_fd_ < 0; }, deadline);
  std::string status = ended                                      ? wait_status(deadline)
                       : out_.size() + err_.size() > output_limit ? "too much output"
                                                                  : "still running";
  return {out_, err_, status};
}

void Child::signal(int number) {
  if (pid_ > 0)
    kill(pid_, number);
}

namespace {

// The process that runs the program: the child, or when it runs the program
// through others (a shell, strace, an emulator's launcher), the last
// descendant of the last child.
pid_t innermost(pid_t pid) {
  for (;;) {
    const std::string path =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
      return pid;
    pid_t last = 0;
    for (int child; std::fscanf(file, "%d", &child) == 1;)
      last = child;
    std::fclose(file);
    if (last == 0)
      return pid;
    pid = last;
  }
}

} // namespace

bool Child::await_sleeping(std::chrono::milliseconds cpu_limit) {
  const auto ticks = static_cast<unsigned long>(sysconf(_SC_CLK_TCK));
  for (const auto deadline = Clock::now() + patience; pid_ > 0 && Clock::now() < deadline;
       std::this_thread::yield()) {
    // A process between the child and the program, such as strace, may
    // start others that end at once: only the child's own end is final.
    const pid_t pid = innermost(pid_);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    // The state and the processor times come after the command's name,
    // which is in parentheses and may hold anything.
    char text[1024];
    std::size_t size = 0;
    if (std::FILE* file = std::fopen(stat.c_str(), "r")) {
      size = std::fread(text, 1, sizeof text - 1, file);
      std::fclose(file);
    }
    text[size] = '\0';
    const char* after_name = std::strrchr(text, ')');
    char state = 0;
    unsigned long user = 0, system = 0;
    if (after_name == nullptr ||
        std::sscanf(after_name, ") %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &state,
                    &user, &system) != 3 ||
        state == 'Z') {
      if (pid == pid_)
        return false;
      continue;
    }
    if (state == 'S')
      return true;
    if (std::chrono::milliseconds(1000 * (user + system) / ticks) >= cpu_limit)
      return false;
  }
  return false;
}

std::string Child::wait_status(Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t pid = wait4(pid_, &status, WNOHANG, &usage);
    if (pid == pid_) {
      pid_ = -1;
      cpu_time_ = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
      if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
      return "signal " + std::to_string(WTERMSIG(status));
    }
    if (pid == -1)
      fail("waitpid");
    if (Clock::now() >= deadline)
      return "still running";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Result run(const std::vector<std::string>& argv, std::string_view input) {
  Child child(argv, Stream::pipe(), Stream::pipe());
  child.send(input);
  return child.finish();
}

} // namespace tobrenzel_test
