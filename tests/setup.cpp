// setup KIND PROGRAM [ARGUMENTS...]: runs PROGRAM with standard input and
// output set up as a parent can hand them over in ways that a test cannot
// reach through a plain redirection, and ends as it ends. KIND:
//
//   controlling-terminal   input: the master of the program's controlling
//                          terminal; output: /dev/tty, which stands for
//                          that terminal.
//   own-terminal-elsewhere input: a master of a new instance of the
//                          pseudo-terminals' file system; output: its own
//                          terminal, while /dev/pts holds another whose
//                          terminal of the same number is open too.
//   other-terminal         input: that master; output: the other
//                          instance's terminal of the same number, a
//                          different terminal.
//   hidden-terminals       input: a master; output: its own terminal,
//                          while an empty folder hides /dev/pts, as in a
//                          chroot without it.
//   own-terminal           input: a master; output: its own terminal.
//   datagram-to-input      input: a bound local datagram socket; output: a
//                          socket connected to it.
//   datagram-elsewhere     input: the same; output: a socket connected to
//                          another one.
//   flipping-flags         input and output: those that setup was given,
//                          shared with a process that turns O_NONBLOCK on
//                          and off on both for as long as the program runs.
//
// Where the program's output goes to a terminal or a socket of setup's
// own, setup relays it to its own standard output, and it writes
// "hello\n!stop\n" to the program's input. It exits 77 when the set-up
// cannot be made here (as a test's skip), and 125 when something else
// failed.

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void give_up(int status, const char* what) {
  std::fprintf(stderr, "setup: %s: %s\n", what, std::strerror(errno));
  std::exit(status);
}

constexpr int cannot_here = 77;
constexpr int failed = 125;

// A new master of the pseudo-terminals behind ptmx, unlocked, with its
// terminal raw, so that nothing is changed on the way; its terminal's
// number in number.
int new_master(const char* ptmx, unsigned& number) {
  const int master = open(ptmx, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master == -1 || unlockpt(master) != 0 || ioctl(master, TIOCGPTN, &number) != 0)
    give_up(cannot_here, "a pseudo-terminal");
  termios raw;
  if (tcgetattr(master, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
  }
  return master;
}

int open_terminal(const std::string& path, int flags = O_NOCTTY) {
  const int terminal = open(path.c_str(), O_RDWR | O_CLOEXEC | flags);
  if (terminal == -1)
    give_up(failed, path.c_str());
  return terminal;
}

void put(int fd, int target) {
  if (dup2(fd, target) == -1)
    give_up(failed, "dup2");
}

[[noreturn]] void exec(char** argv) {
  execvp(argv[0], argv);
  give_up(failed, argv[0]);
}

// Relays what arrives on from to standard output until the program ends,
// then what is left; the status to end with, as the program ended.
int relay(pid_t program, int from) {
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
  if (ended == -1)
    give_up(failed, "pidfd_open");
  fcntl(from, F_SETFL, fcntl(from, F_GETFL) | O_NONBLOCK);
  std::array<char, 65536> block;
  for (bool done = false;;) {
    ssize_t n;
    while ((n = read(from, block.data(), block.size())) > 0)
      if (write(STDOUT_FILENO, block.data(), static_cast<std::size_t>(n)) != n)
        give_up(failed, "write");
    if (done)
      break;
    std::array<pollfd, 2> watched = {{{from, POLLIN, 0}, {ended, POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) == -1 && errno != EINTR)
      give_up(failed, "poll");
    // A terminal whose other end is closed reports a hang-up for good.
    if ((watched[0].revents & POLLIN) == 0 && (watched[0].revents & (POLLHUP | POLLERR)) != 0) {
      while (poll(&watched[1], 1, -1) == -1 && errno == EINTR)
        ;
      done = true;
    } else {
      done = (watched[1].revents & POLLIN) != 0;
    }
  }
  int status = 0;
  waitpid(program, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the program with the descriptors in and out, and the rest of what
// is set up in the child by prepare.
template <typename Prepare> pid_t start(char** argv, int in, int out, Prepare prepare) {
  const pid_t pid = fork();
  if (pid == -1)
    give_up(failed, "fork");
  if (pid == 0) {
    // The program goes with setup, also from a session of its own.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
      give_up(failed, "prctl");
    prepare();
    put(in, STDIN_FILENO);
    put(out, STDOUT_FILENO);
    exec(argv);
  }
  return pid;
}

void send(int fd, std::string_view text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    give_up(failed, "write");
}

constexpr std::string_view conversation = "hello\n!stop\n";

[[noreturn]] void controlling_terminal(char** argv) {
  unsigned number;
  const int master = new_master("/dev/ptmx", number);
  const pid_t pid = start(argv, master, master, [&] {
    if (setsid() == -1)
      give_up(failed, "setsid");
    // Opened without O_NOCTTY in a new session: the controlling terminal.
    close(open_terminal("/dev/pts/" + std::to_string(number), 0));
    put(open_terminal("/dev/tty"), STDOUT_FILENO);
    put(master, STDIN_FILENO);
    exec(argv);
  });
  int status = 0;
  waitpid(pid, &status, 0);
  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// A mount namespace of setup's own, in which nothing it mounts is seen
// outside.
void own_mounts() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    give_up(cannot_here, "a mount namespace");
}

[[noreturn]] void another_instance(char** argv, bool own) {
  // A terminal of /dev/pts, and in a new instance, mounted on a folder of
  // setup's own, masters up to one whose terminal has the same number.
  unsigned number;
  const int here = new_master("/dev/ptmx", number);
  const int here_terminal = open_terminal("/dev/pts/" + std::to_string(number));
  own_mounts();
  char folder[] = "/tmp/setup-pts-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    give_up(failed, "mkdtemp");
  if (mount("devpts", folder, "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") != 0)
    give_up(cannot_here, "a new instance of devpts");
  const std::string ptmx = std::string(folder) + "/ptmx";
  int master = -1;
  for (unsigned there = ~0U; there != number;) {
    master = new_master(ptmx.c_str(), there);
    if (there > number)
      give_up(cannot_here, "a terminal of the same number");
  }
  const int terminal = open_terminal(std::string(folder) + "/" + std::to_string(number));
  // The program answers its own replies on its own terminal: they come
  // back to here only while it is refused, never.
  const int out = own ? terminal : here_terminal;
  const pid_t pid = start(argv, master, out, [] {});
  if (!own)
    send(terminal, conversation);
  close(here_terminal);
  const int status = relay(pid, here);
  umount2(folder, MNT_DETACH);
  rmdir(folder);
  std::exit(status);
}

[[noreturn]] void own_terminal(char** argv) {
  unsigned number;
  put(new_master("/dev/ptmx", number), STDIN_FILENO);
  put(open_terminal("/dev/pts/" + std::to_string(number)), STDOUT_FILENO);
  exec(argv);
}

[[noreturn]] void hidden_terminals(char** argv) {
  unsigned number;
  const int master = new_master("/dev/ptmx", number);
  const int terminal = open_terminal("/dev/pts/" + std::to_string(number));
  own_mounts();
  if (mount("hidden", "/dev/pts", "tmpfs", 0, nullptr) != 0)
    give_up(cannot_here, "a folder over /dev/pts");
  const pid_t pid = start(argv, master, terminal, [] {});
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// A local datagram socket bound to a name of its own in the abstract
// space.
int bound_datagram_socket(const char* name, sockaddr_un& address) {
  const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "setup-%d-%s", getpid(), name);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                           std::strlen(address.sun_path + 1));
  if (sock == -1 || bind(sock, reinterpret_cast<const sockaddr*>(&address), size) != 0)
    give_up(failed, "a bound datagram socket");
  return sock;
}

int connected_to(const sockaddr_un& address) {
  const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                           std::strlen(address.sun_path + 1));
  if (sock == -1 || connect(sock, reinterpret_cast<const sockaddr*>(&address), size) != 0)
    give_up(failed, "a connected datagram socket");
  return sock;
}

[[noreturn]] void datagrams(char** argv, bool to_input) {
  sockaddr_un input_address, other_address;
  const int input = bound_datagram_socket("input", input_address);
  const int other = bound_datagram_socket("other", other_address);
  const int out = connected_to(to_input ? input_address : other_address);
  const pid_t pid = start(argv, input, out, [] {});
  send(connected_to(input_address), conversation);
  std::exit(relay(pid, other));
}

[[noreturn]] void flipping_flags(char** argv) {
  const pid_t parent = getpid();
  const pid_t flipper = fork();
  if (flipper == -1)
    give_up(failed, "fork");
  if (flipper == 0) {
    // Ends with the program, which takes over setup's process.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
      _exit(0);
    const int in = fcntl(STDIN_FILENO, F_GETFL), out = fcntl(STDOUT_FILENO, F_GETFL);
    for (bool on = true;; on = !on) {
      fcntl(STDIN_FILENO, F_SETFL, on ? in | O_NONBLOCK : in);
      fcntl(STDOUT_FILENO, F_SETFL, on ? out | O_NONBLOCK : out);
    }
  }
  exec(argv);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: setup KIND PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_DFL);
  const std::string_view kind = argv[1];
  char** program = argv + 2;
  if (kind == "controlling-terminal")
    controlling_terminal(program);
  if (kind == "own-terminal-elsewhere" || kind == "other-terminal")
    another_instance(program, kind == "own-terminal-elsewhere");
  if (kind == "own-terminal")
    own_terminal(program);
  if (kind == "hidden-terminals")
    hidden_terminals(program);
  if (kind == "datagram-to-input" || kind == "datagram-elsewhere")
    datagrams(program, kind == "datagram-to-input");
  if (kind == "flipping-flags")
    flipping_flags(program);
  std::fprintf(stderr, "setup: no such kind: %s\n", argv[1]);
  return 2;
}
