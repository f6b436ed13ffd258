// A child process driven through its standard streams, for black-box tests
// of the program as people and scripts run it.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

namespace tobrenzel_test {

using Clock = std::chrono::steady_clock;

// How long any wait may take before the test gives up on the child. It only
// guards against hangs; no test measures speed.
constexpr std::chrono::seconds patience{30};
// How much output a child may write before the test stops reading it, so
// that a program caught in a loop fails its test instead of exhausting memory.
constexpr std::size_t output_limit = 256 << 20;

// What a finished run left behind.
struct Result {
  std::string out;
  std::string err;
  std::string status; // "exit N", "signal N", "still running" or "too much output"
  friend bool operator==(const Result&, const Result&) = default;
};

void PrintTo(const Result& result, std::ostream* os);

// Where one of the child's standard streams goes: a pipe to the test (its
// own end of it, with the given flags), a file opened with the given flags,
// nowhere (the descriptor is closed), or, for output, a pipe whose reader
// is gone before the child starts. A pipe may be in packet mode (O_DIRECT)
// or a socket pair of a given type instead; the test's writes to it are
// then packets of at most packet bytes each.
struct Stream {
  static Stream pipe(int flags = 0) { return {"", flags}; }
  static Stream file(std::string path, int flags) { return {std::move(path), flags}; }
  static Stream closed() { return {"", 0, true}; }
  static Stream pipe_without_reader() { return {"", 0, false, true}; }
  static Stream packet_pipe(std::size_t packet) {
    Stream stream = pipe();
    stream.packet_mode = true;
    stream.packet = packet;
    return stream;
  }
  // One end of a socket pair of this type (SOCK_STREAM, SOCK_SEQPACKET,
  // SOCK_DGRAM); the test holds the other.
  static Stream socket(int type, std::size_t packet = 0) {
    Stream stream = pipe();
    stream.socket_type = type;
    stream.packet = packet;
    return stream;
  }
  // One end of a TCP connection on the loopback, with small buffers, so
  // that the child's writes wait for the test to read; the test holds the
  // other. Timestamped, the child's end puts the times at which its data went out
  // on its error queue (SO_TIMESTAMPING), and poll then reports POLLERR for
  // it though the connection is sound.
  static Stream tcp(bool timestamped = false) {
    Stream stream = socket(SOCK_STREAM);
    stream.over_tcp = true;
    stream.timestamped = timestamped;
    return stream;
  }
  // For output: a UDP socket on the loopback, connected to the test's,
  // which takes datagrams as large as UDP carries. The test's socket never
  // ends: it has the output once it holds all that was expected.
  static Stream udp() {
    Stream stream = pipe();
    stream.over_udp = true;
    return stream;
  }
  // For input: a new pseudo-terminal's master, or its terminal, of which the
  // test holds no end; Stream::peer() hands the other side as output.
  static Stream pseudo_terminal(bool master) {
    Stream stream = pipe();
    stream.terminal = master ? 1 : 2;
    return stream;
  }
  // For output: the other end of the child's input, of which the test then
  // holds neither: the other socket of its socket pair, or the other side
  // of its pseudo-terminal.
  static Stream peer() {
    Stream stream = pipe();
    stream.as_peer = true;
    return stream;
  }
  // For output: a TCP connection on the loopback whose other end the test
  // has reset (SO_LINGER 0) before the child starts.
  static Stream reset_connection() {
    Stream stream = pipe();
    stream.reset = true;
    return stream;
  }
  // A non-blocking pseudo-terminal master whose terminal was opened and
  // closed again, so that nobody reads or writes it; the test holds no end.
  static Stream hung_up_terminal() {
    Stream stream = pipe();
    stream.hung_up = true;
    return stream;
  }
  // For output: the child's standard input itself. A socket is then read
  // and written by the test on its other end; of a pipe, the child gets
  // the write end of its own input pipe.
  static Stream input() {
    Stream stream = pipe();
    stream.as_input = true;
    return stream;
  }
  std::string path; // empty for a pipe
  int flags = 0;
  bool is_closed = false;
  bool reader_gone = false;
  bool packet_mode = false;
  int socket_type = 0;
  std::size_t packet = 0; // 0: writes of any size
  bool reset = false;
  bool hung_up = false;
  bool as_input = false;
  bool over_tcp = false;
  bool timestamped = false;
  bool over_udp = false;
  int terminal = 0; // 1: a pseudo-terminal's master, 2: its terminal
  bool as_peer = false;
};

// What the child gets for SIGPIPE: the default action, as from a shell, or
// the signal ignored, as from many runtimes and service managers.
enum class Sigpipe { default_action, ignored };

class Child {
public:
  // Starts argv with the default SIGPIPE action and an empty signal mask,
  // in a process group of its own, which is ended with the object if it
  // still runs;
  // the child inherits no descriptor of the test but its three streams.
  Child(const std::vector<std::string>& argv, Stream in, Stream out, Stream err = Stream::pipe(),
        Sigpipe sigpipe = Sigpipe::default_action);
  // Starts argv on a new pseudo-terminal, as its controlling terminal,
  // opened with O_RDWR and the given flags.
  static Child on_terminal(const std::vector<std::string>& argv, int flags = 0);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept;
  ~Child();

  // Writes data to the child's input while collecting its output, so that
  // neither side can fill a pipe and stall the other. False when the child
  // did not take all of it: it closed its input, or time ran out.
  bool send(std::string_view data);
  // Closes the test's end of the child's input, or shuts down its writing
  // on a socket that carries both: end of input for the child.
  void close_input();
  // Closes the test's end of the child's standard output.
  void close_output();
  // Collects output until it holds at least size bytes, or time runs out.
  bool await_output(std::size_t size, Clock::time_point deadline);
  // Collects all output up to its end, then waits for the child to end.
  Result finish();
  // The same, but leaves the child's input open, as a source that never
  // ends would.
  Result await_exit();
  // Sends the child a signal.
  void signal(int number);
  // Waits until the program sleeps in the kernel, as one does that waits in
  // a read, a write or a poll; false when it used cpu_limit of processor
  // time first, ended, or time ran out. A program that tries again and
  // again instead of waiting never sleeps. The program is the child, or the
  // last process that it started, as through strace or a shell.
  bool await_sleeping(std::chrono::milliseconds cpu_limit);

  const std::string& out() const { return out_; }
  // The processor time, user and system, that the child used, once it has
  // ended and its status is known.
  std::chrono::microseconds cpu_time() const { return cpu_time_; }

private:
  Child() = default;
  // Moves bytes between the test and the child until done() or the deadline.
  template <typename Done> bool pump(Done done, Clock::time_point deadline);
  std::string wait_status(Clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1; // the test's end of the child's input
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool terminal_ = false;  // in_ and out_fd_ are the same terminal master
  bool shared_ = false;    // in_ and out_fd_ are the same socket
  std::size_t packet_ = 0; // the most that one write to in_ gives
  std::string pending_;    // input not yet taken by the child
  std::size_t sent_ = 0;   // how much of pending_ it has taken
  bool refused_ = false;   // the child closed its input before taking all
  std::string out_;
  std::string err_;
  std::chrono::microseconds cpu_time_{0};
};

// Runs argv with the given input on pipes, to the end.
Result run(const std::vector<std::string>& argv, std::string_view input);

} // namespace tobrenzel_test
