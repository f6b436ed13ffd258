// Faults of the streams and the system: closed, unreadable and broken
// streams, readers that go away, tight limits on memory and stack, the same
// file on both sides, and faults that strace puts into the program's own
// system calls.

#include "../src/block.h"
#include "arrivals.h"
#include "screen.h"
#include "target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tobrenzel_test {
namespace {

class Failure : public ::testing::Test {
protected:
  void SetUp() override { SKIP_ON_WINDOWS("needs POSIX descriptors, devices and resource limits"); }
};

TEST_F(Failure, UnreadableInputStopsAtOnceWithStatus1) {
  Child child(target().command, Stream::file("/", O_RDONLY | O_DIRECTORY), Stream::pipe());
  EXPECT_EQ(child.finish(),
            (Result{opening(), diagnostic(cannot_read, "Is a directory"), "exit 1"}));
}

TEST_F(Failure, ClosedInputStopsAtOnceWithStatus1) {
  Child child(target().command, Stream::closed(), Stream::pipe());
  EXPECT_EQ(child.finish(),
            (Result{opening(), diagnostic(cannot_read, "Bad file descriptor"), "exit 1"}));
}

TEST_F(Failure, ClosedOutputIsReportedWithStatus1) {
  Child child(target().command, Stream::pipe(), Stream::closed());
  child.send("hello\n!stop\n");
  EXPECT_EQ(child.finish(),
            (Result{"", diagnostic(cannot_write, "Bad file descriptor"), "exit 1"}));
}

TEST_F(Failure, LostOutputIsReportedAtTheEnd) {
  for (const std::string input : {"hello\n!stop\n", "hello\n", ""}) {
    Child child(target().command, Stream::pipe(), Stream::file("/dev/full", O_WRONLY));
    child.send(input);
    EXPECT_EQ(child.finish(),
              (Result{"", diagnostic(cannot_write, "No space left on device"), "exit 1"}))
        << "input: " << ::testing::PrintToString(input);
  }
}

// Output lost in the middle of a long conversation does not stop it early:
// every line is still read, and the loss is still reported.
TEST_F(Failure, LostOutputDoesNotEndTheConversation) {
  std::string input;
  for (int i = 0; i < 20000; ++i)
    input += "line " + std::to_string(i) + "\n";
  Child child(target().command, Stream::pipe(), Stream::file("/dev/full", O_WRONLY));
  EXPECT_TRUE(child.send(input + "!stop\n"));
  EXPECT_EQ(child.finish(),
            (Result{"", diagnostic(cannot_write, "No space left on device"), "exit 1"}));
}

// Both failures are reported, in the order they happened: the output lost
// before the read, then the read.
TEST_F(Failure, UnreadableInputAndLostOutputAreBothReported) {
  Child child(target().command, Stream::file("/", O_RDONLY | O_DIRECTORY),
              Stream::file("/dev/full", O_WRONLY));
  EXPECT_EQ(child.finish(), (Result{"",
                                    diagnostic(cannot_write, "No space left on device") +
                                        diagnostic(cannot_read, "Is a directory"),
                                    "exit 1"}));
}

// The command, run by a shell after ulimit with this option and limit.
std::vector<std::string> under_ulimit(const std::string& option, int limit) {
  std::vector<std::string> command = {
      "sh", "-c", "ulimit " + option + " " + std::to_string(limit) + " && exec \"$@\"", "sh"};
  command.insert(command.end(), target().command.begin(), target().command.end());
  return command;
}

// Runs the command with at most this much address space, in KiB. Under
// emulation the limit is on the emulated program's address space, which
// QEMU then reserves up front (QEMU_RESERVED_VA): a limit on the emulator's
// process would count its own translation buffer, and QEMU 7.2 does not
// start ("allocate 134217728 bytes for jit buffer"). It also keeps 32 MiB
// of that space for the program's heap while it loads the program, and in
// a space of 32 MiB finds no room for the program at all ("requires more
// than reserved virtual address space"), so that much comes on top.
std::vector<std::string> with_memory_limit(int kib) {
  if (!target().emulated)
    return under_ulimit("-v", kib);
  std::vector<std::string> command = {"env",
                                      "QEMU_RESERVED_VA=" + std::to_string(kib + 32768) + "K"};
  command.insert(command.end(), target().command.begin(), target().command.end());
  return command;
}

// A file hands over as much as a read asks for; the input buffer must still
// stay the size of the longest line, not grow with the file.
TEST_F(Failure, LargeFileOfShortLinesNeedsLittleMemory) {
  SKIP_UNDER_SANITIZERS("a sanitizer needs more address space than the limit");
  TempFile file("large-input.txt");
  const std::string lines = lines_of(1 << 14, 64);
  for (int i = 0; i < 96; ++i)
    ASSERT_TRUE(file.append(lines));
  Child child(with_memory_limit(32768), Stream::file(file.path(), O_RDONLY),
              Stream::file("/dev/null", O_WRONLY));
  EXPECT_EQ(child.finish(), ended(""));
}

TEST_F(Failure, LineBeyondMemoryLimitStopsWithStatus1) {
  SKIP_UNDER_SANITIZERS("a sanitizer needs more address space than the limit");
  Child child(with_memory_limit(131072), Stream::pipe(), Stream::pipe());
  child.send(std::string(256 << 20, 'm'));
  EXPECT_EQ(child.finish(),
            (Result{opening(), diagnostic(cannot_read, "Cannot allocate memory"), "exit 1"}));
}

// With no descriptor allowed, poll cannot wait (it answers EINVAL), and the
// program waits for a non-blocking input all the same, asleep. A program
// linked statically starts under that limit (-DTOBRENZEL_STATIC=ON);
// one that loads libraries cannot open them, and the case is skipped.
TEST_F(Failure, NoDescriptorAllowedStillWaits) {
  if (target().emulated)
    GTEST_SKIP() << "the emulator opens files of its own";
  const std::vector<std::string> command = under_ulimit("-n", 0);
  {
    Child probe(command, Stream::file("/dev/null", O_RDONLY), Stream::pipe());
    const Result probed = probe.finish();
    if (probed.status == "exit 127")
      GTEST_SKIP() << "a program that loads libraries does not start: " << probed.err;
  }
  Child child(command, Stream::pipe(O_NONBLOCK), Stream::pipe());
  send_each_piece_once_asleep(child, {"hello\n", "!stop\n"});
  EXPECT_EQ(child.finish(), ended(conversation({"hello"})));
}

// Without its output buffer the program writes each text on its own: slower,
// but the same conversation. The preloaded library fails the first
// allocation of the program's own code, and leaves a mark that it did, so
// that a program that allocates otherwise cannot pass without the fault.
// The loader splits LD_PRELOAD at spaces, which a build folder's path may
// hold: the library goes by a link in a folder of the test's own.
TEST_F(Failure, OutputBufferNotAllocatedGivesTheSameTranscript) {
  SKIP_UNDER_SANITIZERS("a sanitizer's allocator answers malloc before a preloaded library");
  if (target().emulated)
    GTEST_SKIP() << "the preloaded library is built for this processor, not the emulated one";
  std::string folder = "/tmp/tobrenzel-preload-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string library = folder + "/failing-malloc.so", mark = folder + "/failed",
                    loaded = folder + "/loaded";
  ASSERT_EQ(symlink(TOBRENZEL_FAILING_MALLOC, library.c_str()), 0);
  std::vector<std::string> command = {"env", "LD_PRELOAD=" + library,
                                      "TOBRENZEL_FAILED_MALLOC=" + mark,
                                      "TOBRENZEL_LOADED_MALLOC=" + loaded};
  command.insert(command.end(), target().command.begin(), target().command.end());
  const Result result = run(command, "hello\n\n!stop\n");
  const bool failed = access(mark.c_str(), F_OK) == 0;
  const bool preloaded = access(loaded.c_str(), F_OK) == 0;
  for (const std::string& path : {mark, loaded, library})
    std::remove(path.c_str());
  rmdir(folder.c_str());
  if (!preloaded)
    GTEST_SKIP() << "the program loads no library, as one linked statically does not";
  EXPECT_TRUE(failed) << "no allocation of the program was failed";
  EXPECT_EQ(result, ended(conversation({"hello", ""})));
}

// A standard error that another program left non-blocking, and full, is
// waited on until its reader makes room, on its own descriptor: the program
// sleeps in the wait, and nothing of the diagnostic is lost.
TEST_F(Failure, FullNonBlockingErrorIsWaitedOn) {
  TempFile input("full-error.in");
  const TempFile fifo("full-error.fifo");
  ASSERT_TRUE(input.append("hello\n"));
  ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
  const int reader = open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int writer = open(fifo.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  // Full to the last byte.
  std::string before;
  for (const std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
    const std::string block(size, 'e');
    for (ssize_t n; (n = write(writer, block.data(), block.size())) > 0;)
      before.append(block, 0, static_cast<std::size_t>(n));
  }
  Child child(target().command, Stream::file(input.path(), O_RDONLY),
              Stream::file("/dev/full", O_WRONLY),
              Stream::file(fifo.path(), O_WRONLY | O_NONBLOCK));
  close(writer);
  // A program that tried again at once, or waited on another descriptor,
  // would spin: a sound one sleeps having used next to no processor time.
  EXPECT_TRUE(child.await_sleeping(std::chrono::milliseconds(500)))
      << "the program did not wait for room in standard error";
  std::string err;
  char block[4096];
  for (const auto deadline = Clock::now() + patience; Clock::now() < deadline;) {
    const ssize_t n = read(reader, block, sizeof block);
    if (n == 0)
      break;
    if (n > 0)
      err.append(block, static_cast<std::size_t>(n));
    else
      std::this_thread::yield();
  }
  close(reader);
  EXPECT_EQ(child.finish(), (Result{"", "", "exit 1"}));
  EXPECT_EQ(err, before + diagnostic(cannot_write, "No space left on device"));
}

// Runs the command on a stack of at most this much, in KiB. The environment
// lives on the same stack, so a Linux program gets an empty one, emptied
// before the limit is set: the limit then measures the program, not the
// caller's variables (rpmbuild's take several KiB). Wine needs its own.
std::vector<std::string> with_stack_limit(int kib) {
  std::vector<std::string> command = under_ulimit("-s", kib);
  if (!target().windows)
    command.insert(command.begin(), {"env", "-i"});
  return command;
}

// The program runs wherever an empty C program runs, which on Linux is on a
// stack of 16 KiB: a conversation and a diagnostic come out as on any
// stack.
TEST_F(Failure, SmallStackGivesTheSameTranscripts) {
  SKIP_UNDER_SANITIZERS("a sanitizer needs more stack than the limit");
  // QEMU 7.2 takes a stack limit on its own process only as a floor for the
  // emulated program's stack, and enforces none of its own: the program
  // that kept a 64 KiB buffer on its stack ran with QEMU_STACK_SIZE=8192.
  if (target().emulated)
    GTEST_SKIP() << "the emulator puts no limit on the emulated program's stack";
  const std::vector<std::string> command = with_stack_limit(16);
  EXPECT_EQ(run(command, "hello\n!stop\n"), ended(conversation({"hello"})));
  Child child(command, Stream::pipe(), Stream::file("/dev/full", O_WRONLY));
  child.send("hello\n");
  EXPECT_EQ(child.finish(),
            (Result{"", diagnostic(cannot_write, "No space left on device"), "exit 1"}));
}

// Standard input a non-blocking terminal whose other end has closed, which
// poll calls hung up at once and for ever: its read fails, and that, not
// the hang-up, ends the input, at once.
TEST_F(Failure, HungUpTerminalAsInputStopsAtOnce) {
  Child child(under_ulimit("-t", 5), Stream::hung_up_terminal(), Stream::pipe());
  EXPECT_EQ(child.finish(),
            (Result{opening(), diagnostic(cannot_read, "Input/output error"), "exit 1"}));
}

// When the reader of the output goes away there is nobody left to talk to.
TEST(ReaderGone, DefaultSigpipeEndsTheProgram) {
  SKIP_ON_WINDOWS("Windows has no SIGPIPE");
  Child child = start();
  child.close_output();
  child.send("hello\n!stop\n");
  // Like any filter, the program is ended by SIGPIPE.
  EXPECT_EQ(child.finish(), (Result{"", "", "signal 13"}));
}

// With SIGPIPE ignored, and on Windows, where there is none, the failed
// write ends the conversation at once, though the input never ends.
TEST(ReaderGone, WithoutSigpipeEndsAtOnceWithStatus1) {
  Child child(target().command, Stream::pipe(), Stream::pipe(), Stream::pipe(), Sigpipe::ignored);
  child.close_output();
  send_until_refused(child);
  // Wine's words for a pipe with no reader.
  const std::string why = target().windows ? "Pipe not connected" : "Broken pipe";
  EXPECT_EQ(child.await_exit(), (Result{"", on_target(diagnostic(cannot_write, why)), "exit 1"}));
}

// A reader that is gone before the program starts: the first flush fails,
// and the program must see it before it waits for input that never comes.
TEST(ReaderGone, GoneBeforeTheStartEndsAtOnceWithStatus1) {
  Child child(target().command, Stream::pipe(), Stream::pipe_without_reader(), Stream::pipe(),
              Sigpipe::ignored);
  const std::string why = target().windows ? "Pipe not connected" : "Broken pipe";
  EXPECT_EQ(child.await_exit(), (Result{"", on_target(diagnostic(cannot_write, why)), "exit 1"}));
}

// Standard output a TCP connection that its reader has reset: the write
// fails with ECONNRESET, and nobody is left to talk to, as with a pipe
// whose reader is gone. The input stays open.
TEST(ReaderGone, ConnectionResetEndsAtOnceWithStatus1) {
  Child child(target().command, Stream::pipe(), Stream::reset_connection());
  // The first write fails, before the program reads: it may be gone first.
  child.send("hello\n");
  // Wine's words for the Linux error.
  const std::string why = target().windows ? "Pipe not connected" : "Connection reset by peer";
  EXPECT_EQ(child.await_exit(), (Result{"", on_target(diagnostic(cannot_write, why)), "exit 1"}));
}

// Standard output a non-blocking pipe whose reader leaves while a write
// waits for room: poll reports an error, and the write made once more
// tells that the reader is gone, in its own words.
TEST(ReaderGone, LeavingWhileANonBlockingWriteWaitsEndsAtOnceWithStatus1) {
  SKIP_ON_WINDOWS("needs a POSIX non-blocking pipe");
  TempFile input("reader-leaves.in");
  // Far more output than the pipe holds.
  ASSERT_TRUE(input.append(many("hello\n", 100000)));
  Child child(target().command, Stream::file(input.path(), O_RDONLY), Stream::pipe(O_NONBLOCK),
              Stream::pipe(), Sigpipe::ignored);
  ASSERT_TRUE(child.await_sleeping(std::chrono::milliseconds(500)))
      << "the program does not wait for room in standard output";
  child.close_output();
  EXPECT_EQ(child.await_exit(), (Result{"", diagnostic(cannot_write, "Broken pipe"), "exit 1"}));
}

// Standard output a non-blocking terminal whose other end was opened and
// closed: poll answers POLLHUP at once, and a write still says "try
// again". Nobody takes the output, so the program stops at once, though
// its input stays open, as cat does; it must not try again and again. Its
// processor time shows a spin, and a limit on it ends one.
TEST(ReaderGone, HungUpTerminalEndsAtOnceWithoutSpinning) {
  SKIP_ON_WINDOWS("needs a POSIX pseudo-terminal and a limit on processor time");
  Child child(under_ulimit("-t", 5), Stream::pipe(), Stream::hung_up_terminal());
  // More than the terminal holds, so that a write must wait.
  EXPECT_TRUE(child.send(many("hello\n", 5000)));
  EXPECT_EQ(child.await_exit(),
            (Result{"", diagnostic(cannot_write, "Resource temporarily unavailable"), "exit 1"}));
  const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(child.cpu_time());
  EXPECT_LT(used.count(), 1000) << "milliseconds of processor time";
}

// Faults that the system can report but rarely does, put into the program's
// own system calls by strace: an interrupted call, a close that reports a
// failed write. These prove the platform file (real); what the
// conversation does with a failed write or read is in the scripted tables
// of tests/seam.

// The command of strace as the rows below run it. strace runs as a child of
// the program that it traces (-D), which stays the test's own child, so
// that it ends with the test process however that ends.
// LeakSanitizer cannot stop the program's threads to look for leaks while
// strace traces them; every other test looks for them.
std::vector<std::string> traced() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options =
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  return {target().strace, "-D", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=" + options};
}

// How the test connects a stream of the program: a file is the one strace
// watches (-P), so that the fault lands only in calls on that stream, and
// may be opened non-blocking, which poll always calls ready, like a device
// or a file system that answers "try again" all the same; the full device
// fails every write.
enum class Via { pipe, nonblocking_pipe, watched_file, nonblocking_file, full_device };

bool watched(Via via) { return via == Via::watched_file || via == Via::nonblocking_file; }

struct Injection {
  std::string name;
  std::string inject; // strace's -e inject= for the fault
  Via in;
  Via out;
  std::vector<std::string> pieces; // the input, each after a pause
  Result expected;                 // output, standard error and status
  Via err = Via::pipe;
  std::string also = {}; // a fault of a second system call, if any
  // The fault never ends: the program must wait for it asleep, not try
  // again and again. It comes after the opening, which shows that the
  // program has started, and the program has no other wait before it.
  bool waits_for_good = false;
};

void PrintTo(const Injection& c, std::ostream* os) { *os << c.name; }

class Injected : public ::testing::TestWithParam<Injection> {};

// The lines of strace's trace that hold any of these parts, in their order.
std::vector<std::string> lines_with(const std::string& trace,
                                    std::initializer_list<std::string_view> parts) {
  std::vector<std::string> found;
  for (std::size_t at = 0, end; at < trace.size(); at = end + 1) {
    end = std::min(trace.find('\n', at), trace.size());
    const std::string line = trace.substr(at, end - at);
    if (std::any_of(parts.begin(), parts.end(),
                    [&](std::string_view part) { return line.find(part) != std::string::npos; }))
      found.push_back(line);
  }
  return found;
}

// The lines of strace's trace in which the program waits in poll.
std::vector<std::string> waits_in(const std::string& trace) { return lines_with(trace, {"poll(["}); }

// Checks, in strace's lines, that each wait costs no wake-ups while nothing
// happens: poll is asked to wait for good, never for a while. (The pauses
// between tries are slept as the milliseconds they say, which backoff_test
// pins: strace shows no sleep when it watches a path.)
void expect_waits_without_wake_ups(const std::string& trace) {
  const std::vector<std::string> waits = waits_in(trace);
  for (const std::string& line : waits) {
    const std::size_t fds = line.find("], ");
    const std::size_t timeout = line.find(", ", fds + 3);
    ASSERT_NE(timeout, std::string::npos) << line;
    const std::string rest = line.substr(timeout + 2);
    EXPECT_TRUE(rest.starts_with("-1") || rest.starts_with("NULL")) << "a wait for a while: " << line;
  }
  EXPECT_FALSE(waits.empty()) << "no wait was traced:\n" << trace;
}

TEST_P(Injected, GivesTheExpectedTranscript) {
  SKIP_ON_WINDOWS("strace would put the fault into Wine, not into the program");
  if (target().strace.empty())
    GTEST_SKIP() << "the build found no strace (--strace)";
  const Injection& c = GetParam();
  TempFile in_file(c.name + ".in");
  const TempFile out_file(c.name + ".out"), err_file(c.name + ".err");
  const std::string &in_path = in_file.path(), &out_path = out_file.path(),
                    &err_path = err_file.path();
  std::string syscalls = c.inject.substr(0, c.inject.find(':'));
  if (!c.also.empty())
    syscalls.append(",").append(c.also.substr(0, c.also.find(':')));
  std::vector<std::string> command = traced();
  std::string input;
  for (const std::string& piece : c.pieces)
    input += piece;
  if (watched(c.in)) {
    ASSERT_TRUE(in_file.append(input));
    command.insert(command.end(), {"-P", in_path});
  }
  if (watched(c.out))
    command.insert(command.end(), {"-P", out_path});
  if (watched(c.err))
    command.insert(command.end(), {"-P", err_path});
  // A wait for good is traced, to see how it asks the kernel to wait.
  const TempFile waits(c.name + ".waits");
  if (c.waits_for_good) {
    command.insert(command.end(), {"-o", waits.path()});
    syscalls += ",poll,ppoll";
  }
  command.insert(command.end(), {"-e", "trace=" + syscalls, "-e", "inject=" + c.inject});
  if (!c.also.empty())
    command.insert(command.end(), {"-e", "inject=" + c.also});
  command.insert(command.end(), target().command.begin(), target().command.end());

  auto stream = [](Via via, const std::string& path, int flags) {
    return via == Via::watched_file       ? Stream::file(path, flags)
           : via == Via::nonblocking_file ? Stream::file(path, flags | O_NONBLOCK)
           : via == Via::full_device      ? Stream::file("/dev/full", O_WRONLY)
           : via == Via::nonblocking_pipe ? Stream::pipe(O_NONBLOCK)
                                          : Stream::pipe();
  };
  Child child(command, stream(c.in, in_path, O_RDONLY),
              stream(c.out, out_path, O_WRONLY | O_CREAT | O_TRUNC),
              stream(c.err, err_path, O_WRONLY | O_CREAT | O_TRUNC));
  if (c.waits_for_good) {
    if (watched(c.out)) {
      for (const auto deadline = Clock::now() + patience;
           !read_file(out_path).starts_with(opening()) && Clock::now() < deadline;)
        std::this_thread::yield();
      EXPECT_TRUE(read_file(out_path).starts_with(opening()));
    } else {
      expect_output_while_waiting(child, opening());
    }
    // A program that tried again at once would never sleep.
    EXPECT_TRUE(child.await_sleeping(std::chrono::milliseconds(500)))
        << "the program does not wait for the fault to pass";
    // Enough waits to have reached the longest pause between them.
    std::string trace;
    for (const auto deadline = Clock::now() + patience;
         waits_in(trace = read_file(waits.path())).size() < 8 && Clock::now() < deadline;)
      std::this_thread::yield();
    expect_waits_without_wake_ups(trace);
    return;
  }
  if (!watched(c.in)) {
    // Each piece goes once the program has answered all before it and
    // sleeps, so that it has found the pipe empty and waits, where the
    // faults are put.
    std::string sent;
    for (const std::string& piece : c.pieces) {
      // Only output to a pipe comes back to be waited for.
      if (!watched(c.out) && c.out != Via::full_device)
        expect_output_while_waiting(child, model_so_far(sent));
      ASSERT_TRUE(child.await_sleeping(std::chrono::milliseconds(500)))
          << "the program does not wait for the next piece";
      ASSERT_TRUE(child.send(piece));
      sent += piece;
    }
  }
  Result result = child.finish();
  if (watched(c.out))
    result.out = read_file(out_path);
  if (watched(c.err))
    result.err = read_file(err_path);
  EXPECT_EQ(result, c.expected);
}

// Linux transcripts: the rows are built before main knows the target, and
// the test is skipped under Windows.
const std::string try_again = "Resource temporarily unavailable";
const Injection injections[] = {
    // An interrupted call is made again: the conversation is the same.
    Injection{"ReadInterrupted",
              "read:error=EINTR:when=1",
              Via::watched_file,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    Injection{"WriteInterrupted",
              "write:error=EINTR:when=2",
              Via::pipe,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    // A write that moves nothing and reports nothing is a failure, not a
    // success to try again for ever.
    Injection{"WriteMovesNothing",
              "write:retval=0:when=1",
              Via::pipe,
              Via::watched_file,
              {"hello\n", "!stop\n"},
              Result{"", diagnostic(cannot_write, "Input/output error"), "exit 1"}},
    // The look at the input before a read, and the wait in a read, both
    // interrupted.
    Injection{"PollInterrupted",
              "poll:error=EINTR:when=1..2",
              Via::nonblocking_pipe,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    // A look at the input that fails, or that counts a descriptor without
    // saying that it holds input, is no sign that a read will not wait: the
    // prompt is written before it, as the test waits to see it.
    Injection{"InputLookFails",
              "poll:error=EIO",
              Via::pipe,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    Injection{"InputLookSaysNothingOfInput",
              "poll:retval=1",
              Via::pipe,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    // Some file systems (NFS, FUSE) report a failed write only at close.
    Injection{
        "CloseFails",
        "close:error=EIO",
        Via::pipe,
        Via::watched_file,
        {"hello\n", "!stop\n"},
        Result{conversation({"hello"}), diagnostic(cannot_write, "Input/output error"), "exit 1"}},
    // The diagnostics come in the order of the failures: the read's, then
    // the close's that follows it.
    Injection{"ReadFailsThenCloseFails",
              "read:error=EIO",
              Via::watched_file,
              Via::watched_file,
              {"hello\n"},
              Result{opening(),
                     diagnostic(cannot_read, "Input/output error") +
                         diagnostic(cannot_write, "Input/output error"),
                     "exit 1"},
              Via::pipe,
              "close:error=EIO"},
    // An interrupted close has closed the descriptor (on Linux), and what
    // was written stands: no failure.
    Injection{"CloseInterrupted",
              "close:error=EINTR",
              Via::pipe,
              Via::watched_file,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    // A diagnostic is written whole, whatever its first write meets: an
    // interrupt, or a standard error left non-blocking that is full.
    Injection{"DiagnosticInterrupted",
              "write:error=EINTR:when=1",
              Via::pipe,
              Via::full_device,
              {"hello\n"},
              Result{"", diagnostic(cannot_write, "No space left on device"), "exit 1"},
              Via::watched_file},
    Injection{"DiagnosticToFullNonBlockingError",
              "write:error=EAGAIN:when=1",
              Via::pipe,
              Via::full_device,
              {"hello\n"},
              Result{"", diagnostic(cannot_write, "No space left on device"), "exit 1"},
              Via::nonblocking_file},
    // "Try again" from a descriptor that is not non-blocking, as a socket
    // gives when its timeout has passed, or as the descriptor gave while
    // another process that shares it had made it non-blocking for a while,
    // is waited out like any other: the conversation goes on.
    Injection{"TryAgainOnBlockingInput",
              "read:error=EAGAIN:when=1..3",
              Via::watched_file,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    Injection{"TryAgainOnBlockingOutput",
              "write:error=EAGAIN:when=1..3",
              Via::pipe,
              Via::watched_file,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    // A non-blocking descriptor that poll calls ready and whose transfer
    // says "try again" all the same is waited on, asleep; and once it
    // moves bytes the conversation goes on.
    Injection{"ReadyButTryAgainForEverOnInput",
              "read:error=EAGAIN",
              Via::nonblocking_file,
              Via::pipe,
              {"hello\n"},
              {},
              Via::pipe,
              "",
              true},
    // Input from a file never makes the program wait, so that it writes
    // only when its buffer is full: the first block goes, the second never
    // does.
    Injection{"ReadyButTryAgainForEverOnOutput",
              "write:error=EAGAIN:when=2+",
              Via::watched_file,
              Via::nonblocking_file,
              {tobrenzel_model::lines_of(2048, 64)},
              {},
              Via::pipe,
              "",
              true},
    Injection{"ReadyButTryAgainForAWhile",
              "read:error=EAGAIN:when=1..6",
              Via::nonblocking_file,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    // Where poll cannot wait (with no descriptor allowed it answers
    // EINVAL), the program waits all the same.
    Injection{"PollCannotWait",
              "poll:error=EINVAL",
              Via::nonblocking_pipe,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
};

INSTANTIATE_TEST_SUITE_P(Failure, Injected, ::testing::ValuesIn(injections),
                         [](const auto& test) { return test.param.name; });

// Failures of several calls in one run: the diagnostics come in the order
// of the failures, and only the first failure of each stream is named, so
// a close that fails after a failed write adds nothing to the write's.
const Injection failures_in_turn[] = {
    Injection{"WriteFailsThenCloseFails",
              "write:error=ENOSPC",
              Via::pipe,
              Via::watched_file,
              {"hello\n", "!stop\n"},
              Result{"", diagnostic(cannot_write, "No space left on device"), "exit 1"},
              Via::pipe,
              "close:error=EIO"},
};

INSTANTIATE_TEST_SUITE_P(FailuresInTurn, Injected, ::testing::ValuesIn(failures_in_turn),
                         [](const auto& test) { return test.param.name; });

// The errors by which a write says that the connection's peer is gone, as
// a reset one does through a real connection above: the conversation ends
// at once, though its input stays open, where a program that took the
// error for another would read on and wait.
struct GoneError {
  std::string name; // as strace knows it
  std::string why;  // the system's words for it
};

void PrintTo(const GoneError& c, std::ostream* os) { *os << c.name; }

class PeerGone : public ::testing::TestWithParam<GoneError> {};

TEST_P(PeerGone, EndsAtOnceWithStatus1) {
  SKIP_ON_WINDOWS("strace would put the fault into Wine, not into the program");
  if (target().strace.empty())
    GTEST_SKIP() << "the build found no strace (--strace)";
  const GoneError& c = GetParam();
  const TempFile out(c.name + ".out");
  std::vector<std::string> command = traced();
  command.insert(command.end(),
                 {"-P", out.path(), "-e", "trace=write", "-e", "inject=write:error=" + c.name});
  command.insert(command.end(), target().command.begin(), target().command.end());
  Child child(command, Stream::pipe(), Stream::file(out.path(), O_WRONLY | O_CREAT | O_TRUNC));
  Result result = child.await_exit();
  result.out = read_file(out.path());
  EXPECT_EQ(result, (Result{"", diagnostic(cannot_write, c.why), "exit 1"}));
}

const GoneError gone_errors[] = {
    GoneError{"ECONNABORTED", "Software caused connection abort"},
    GoneError{"ENOTCONN", "Transport endpoint is not connected"},
    GoneError{"ETIMEDOUT", "Connection timed out"},
};

INSTANTIATE_TEST_SUITE_P(ReaderGone, PeerGone, ::testing::ValuesIn(gone_errors),
                         [](const auto& test) { return test.param.name; });

// Standard input and output on files that a shell opens, in a folder of
// their own. The file f holds "hi\n" and link is a hard link to it; the
// command gives the program as "$@" and its redirections, and the test
// compares what the file shown holds afterwards, the program's standard
// error and its status. A program that answers its own replies is stopped
// by a limit on the size of the files it writes, before it fills the disk
// (as it would, killed by the test or not).
struct Redirected {
  std::string name;
  std::string command;
  std::string shown;
  Result expected;
  // When not empty, the file shown holds the conversation with these
  // replies, in place of the expected output.
  std::vector<std::string> replies = {};
  // Why the case is left out for the Windows program, if it is.
  std::string not_on_windows = {};
  // What the shell does as root, if anything: where it cannot, it exits
  // 77, and the case is skipped.
  std::string needs_root = {};
  // A fault that strace puts into the program's calls on the file f
  // (-e inject=), if any.
  std::string inject = {};
};

void PrintTo(const Redirected& c, std::ostream* os) { *os << c.name; }

class SameFile : public ::testing::TestWithParam<Redirected> {};

TEST_P(SameFile, OnlyTheVeryFileIsRefused) {
  const Redirected& c = GetParam();
  if (!c.not_on_windows.empty())
    SKIP_ON_WINDOWS(c.not_on_windows);
  if (!c.needs_root.empty() && geteuid() != 0)
    GTEST_SKIP() << c.needs_root << " needs root";
  if (!c.inject.empty() && target().strace.empty())
    GTEST_SKIP() << "the build found no strace (--strace)";
  // The shell removes the folder; the object removes it too, once empty,
  // should the shell not get that far.
  const TempFile folder(c.name);
  std::vector<std::string> command = {
      "sh", "-c",
      "mkdir \"$0\" && cd \"$0\" && printf 'hi\\n' >f && ln f link && ulimit -f 2048 && " +
          c.command + "; status=$?; cat " + c.shown + "; cd .. && rm -r \"$0\"; exit $status",
      folder.path()};
  if (!c.inject.empty()) {
    const std::vector<std::string> strace = traced();
    command.insert(command.end(), strace.begin(), strace.end());
    command.insert(command.end(), {"-P", folder.path() + "/f", "-e",
                                   "trace=" + c.inject.substr(0, c.inject.find(':')), "-e",
                                   "inject=" + c.inject});
  }
  command.insert(command.end(), target().command.begin(), target().command.end());
  Result expected = c.expected;
  expected.err = on_target(expected.err);
  if (!c.replies.empty())
    expected.out = conversation(c.replies);
  const Result result = run(command, "");
  if (!c.needs_root.empty() && result.status == "exit 77")
    GTEST_SKIP() << c.needs_root << " could not be done here";
  EXPECT_EQ(result, expected);
}

// Under Wine the Windows program cannot tell the two ends of one pipe from
// one socket used both ways (doc/windows.md), and runs as cat would.
const std::string cannot_tell_pipes = "under Wine a pipe on both sides looks like a socket";
// Under Wine the Windows program refuses these two files as one, both of
// them on drive Z:; its file identities there are the Windows side's.
const std::string strace_into_wine = "strace would put the fault into Wine, not into the program";

// The program writes its greeting before it reads anything, so that it
// would meet its own words in the input, whatever the file's positions.
const std::string input_is_output = diagnostic(cannot_read, tobrenzel_model::same_file);

const Redirected redirections[] = {
    Redirected{"Appended", "\"$@\" <f >>f", "f", {"hi\n", input_is_output, "exit 1"}},
    Redirected{
        "OneOpenFileOnBothSides", "\"$@\" <>f >&0", "f", {"hi\n", input_is_output, "exit 1"}},
    Redirected{"HardLink", "\"$@\" <f >>link", "f", {"hi\n", input_is_output, "exit 1"}},
    Redirected{"EmptiedByTheShell", "\"$@\" <f >f", "f", {"", input_is_output, "exit 1"}},
    Redirected{"ReadToItsEnd",
               "{ cat >/dev/null; \"$@\"; } <f >>f",
               "f",
               {"hi\n", input_is_output, "exit 1"}},
    // One FIFO on both sides: the program would answer its own greeting
    // until the FIFO was full, then wait for good.
    Redirected{"FifoOnBothSides",
               "mkfifo p && \"$@\" <>p >&0",
               "f",
               {"hi\n", input_is_output, "exit 1"},
               {},
               cannot_tell_pipes},
    // A block device is written over, like a file: here a loop device on
    // the file d, of 4 KiB. Where none can be attached the shell exits 77,
    // and the case is skipped.
    Redirected{"BlockDeviceOnBothSides",
               "printf 'hi\\n' >d && truncate -s 4096 d && "
               "if dev=$(losetup --find --show d 2>/dev/null); then "
               "\"$@\" <>\"$dev\" >&0; status=$?; losetup -d \"$dev\"; (exit $status); "
               "else (exit 77); fi",
               "d",
               {"hi\n" + std::string(4093, '\0'), input_is_output, "exit 1"},
               {},
               "",
               "attaching a loop device"},
    // Two nodes of one block device are one device, written over alike.
    Redirected{"TwoNodesOfOneBlockDevice",
               "printf 'hi\\n' >d && truncate -s 4096 d && "
               "if dev=$(losetup --find --show d 2>/dev/null); then "
               "mknod n b $(stat -c '0x%t 0x%T' \"$dev\") && \"$@\" <\"$dev\" 1<>n; status=$?; "
               "losetup -d \"$dev\"; (exit $status); else (exit 77); fi",
               "d",
               {"hi\n" + std::string(4093, '\0'), input_is_output, "exit 1"},
               {},
               "",
               "attaching a loop device"},
    // When a look at either file fails, the program cannot tell that they
    // are apart, and refuses with the error of the look. Which system
    // call fstat makes differs between C libraries and processors; strace's
    // class holds them all.
    Redirected{"InputCannotBeLookedAt",
               "\"$@\" <f >>f",
               "f",
               {"hi\n", diagnostic(cannot_read, "Operation not permitted"), "exit 1"},
               {},
               strace_into_wine,
               "",
               "%fstat:error=EPERM:when=1"},
    Redirected{"OutputCannotBeLookedAt",
               "\"$@\" <f >>f",
               "f",
               {"hi\n", diagnostic(cannot_write, "Operation not permitted"), "exit 1"},
               {},
               strace_into_wine,
               "",
               "%fstat:error=EPERM:when=2"},
    // Not the same file, or no file at all: a device, like a terminal, is
    // no file that grows.
    Redirected{"AnotherFile", "\"$@\" <f >g", "g", ended(""), {"hi"}},
    // Files of the same number on two file systems are two files: the
    // first file of each new tmpfs has the same inode number.
    Redirected{"SameNumberOnAnotherFileSystem",
               "mkdir m1 m2 && if unshare -m true 2>/dev/null; then "
               "unshare -m sh -c 'mount -t tmpfs t m1 && mount -t tmpfs t m2 || exit 77; "
               "printf \"hi\\n\" >m1/f && \"$@\" <m1/f >m2/f; s=$?; cat m2/f; exit $s' sh \"$@\"; "
               "else (exit 77); fi",
               "/dev/null",
               ended(""),
               {"hi"},
               {},
               "mounting two tmpfs in a mount namespace of its own"},
    Redirected{"NullDeviceOnBothSides", "\"$@\" </dev/null >/dev/null", "f", ended("hi\n")},
};

INSTANTIATE_TEST_SUITE_P(Redirection, SameFile, ::testing::ValuesIn(redirections),
                         [](const auto& test) { return test.param.name; });

// The two ends of one pipe as standard input and output, as a parent can
// hand them over: refused, as one FIFO on both sides is.
TEST(SameObject, PipeWhoseEndsAreBothSidesIsRefused) {
  SKIP_ON_WINDOWS(cannot_tell_pipes);
  Child child(target().command, Stream::pipe(), Stream::input());
  EXPECT_EQ(child.finish(), (Result{"", input_is_output, "exit 1"}));
}

// A pseudo-terminal's master and its terminal, one on each side, hand the
// program its own replies as a pipe's two ends do: refused too.
TEST(SameObject, PseudoTerminalsTwoSidesAreRefused) {
  SKIP_ON_WINDOWS("needs a POSIX pseudo-terminal");
  for (const bool master_reads : {true, false}) {
    Child child(target().command, Stream::pseudo_terminal(master_reads), Stream::peer());
    EXPECT_EQ(child.finish(), (Result{"", input_is_output, "exit 1"}))
        << (master_reads ? "the master as input" : "the terminal as input");
  }
}

// So do the two ends of one socket pair, of any type; the kernel's socket
// diagnostics, which tell them, are not there under the emulator.
TEST(SameObject, SocketPairsTwoEndsAreRefused) {
  SKIP_ON_WINDOWS("the Windows program's sockets are another platform's");
  if (target().emulated)
    GTEST_SKIP() << "the emulator does not pass on the kernel's socket diagnostics";
  for (const int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
    Child child(target().command, Stream::socket(type), Stream::peer());
    EXPECT_EQ(child.finish(), (Result{"", input_is_output, "exit 1"})) << "socket type " << type;
  }
}

// One connected socket as standard input and output is how a network
// daemon hands a connection to a program: the conversation goes on it.
TEST(SameObject, SocketOnBothSidesCarriesTheConversation) {
  for (const int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
    Child child(target().command, Stream::socket(type), Stream::input());
    EXPECT_TRUE(child.send("hello\n!stop\n"));
    EXPECT_EQ(child.finish(), ended(conversation({"hello"}))) << "socket type " << type;
  }
}

// Set-ups that a parent can hand over and no redirection makes (the
// program setup makes them): the same object asked of the kernel, whatever
// paths show, and apart where it is not the same.
struct Handed {
  std::string name;
  std::string kind;
  Result expected;
  // A fault that strace puts into the program's calls, if any.
  std::string inject = {};
  // Why the emulator cannot tell, if it cannot.
  std::string not_emulated = {};
};

void PrintTo(const Handed& c, std::ostream* os) { *os << c.name; }

class SetUps : public ::testing::TestWithParam<Handed> {};

TEST_P(SetUps, AreToldAsTheKernelSees) {
  SKIP_ON_WINDOWS("needs POSIX pseudo-terminals and local sockets");
  const Handed& c = GetParam();
  if (!c.inject.empty() && target().strace.empty())
    GTEST_SKIP() << "the build found no strace (--strace)";
  if (target().emulated && !c.not_emulated.empty())
    GTEST_SKIP() << c.not_emulated;
  std::vector<std::string> command = {TOBRENZEL_SETUP, c.kind};
  if (!c.inject.empty()) {
    const std::vector<std::string> strace = traced();
    command.insert(command.end(), strace.begin(), strace.end());
    command.insert(command.end(), {"-e", "trace=" + c.inject.substr(0, c.inject.find(':')), "-e",
                                   "inject=" + c.inject});
  }
  command.insert(command.end(), target().command.begin(), target().command.end());
  Child child(command, Stream::pipe(), Stream::pipe());
  const Result result = child.finish();
  if (result.status == "exit 77")
    GTEST_SKIP() << "the set-up cannot be made here: " << result.err;
  EXPECT_EQ(result, c.expected);
}

const Handed setups[] = {
    // The master of the controlling terminal, and /dev/tty, which stands
    // for that terminal.
    Handed{"ControllingTerminalsMasterAndDevTty",
           "controlling-terminal",
           {"", input_is_output, "exit 1"},
           "",
           "the emulator does not hand back a terminal's session"},
    // A master and its own terminal of another instance of the
    // pseudo-terminals' file system than /dev/pts shows; and that master
    // with the terminal of the same number in /dev/pts, another terminal.
    Handed{"OwnTerminalInAnotherInstance", "own-terminal-elsewhere",
          {"", input_is_output, "exit 1"}},
    Handed{"SameNumberInAnotherInstance", "other-terminal", ended(conversation({"hello"}))},
    // A master and its own terminal where no /dev/pts shows them.
    Handed{"TerminalsHidden", "hidden-terminals", {"", input_is_output, "exit 1"}},
    // Looks that a signal interrupts are made again.
    Handed{"TerminalsLooksInterrupted",
          "own-terminal",
          {"", input_is_output, "exit 1"},
          "ioctl:error=EINTR:when=1..4"},
    // A datagram socket that sends to the socket on standard input, which
    // sends nowhere; and one that sends to a third socket.
    Handed{"DatagramSocketSendingToInput",
           "datagram-to-input",
           {"", input_is_output, "exit 1"},
           "",
           "the emulator does not pass on the kernel's socket diagnostics"},
    Handed{"DatagramSocketSendingElsewhere", "datagram-elsewhere", ended(conversation({"hello"}))},
};

INSTANTIATE_TEST_SUITE_P(SameObject, SetUps, ::testing::ValuesIn(setups),
                         [](const auto& test) { return test.param.name; });

// A datagram socket whose reader has closed refuses every write (Linux
// says ECONNREFUSED, Wine a general failure): nobody reads the output any
// more, and the conversation ends at once, though its input stays open.
TEST(ReaderGone, DatagramReaderGoneEndsAtOnceWithStatus1) {
  Child child(target().command, Stream::pipe(), Stream::socket(SOCK_DGRAM));
  expect_output_while_waiting(child, opening());
  child.close_output();
  ASSERT_TRUE(child.send("hello\n"));
  const std::string why = target().windows ? "General failure" : "Connection refused";
  EXPECT_EQ(child.await_exit(),
            (Result{opening(), on_target(diagnostic(cannot_write, why)), "exit 1"}));
}

// A peer that sends each line once it has seen the prompt costs a read and
// a write a line: a read from a pipe that came back short found it empty,
// so the next read may wait, and the program writes what it owes without
// asking again whether input is there.
TEST(Looks, NoLookAfterAReadThatFoundThePipeEmpty) {
  SKIP_ON_WINDOWS("strace would trace Wine, not the program");
  if (target().strace.empty())
    GTEST_SKIP() << "the build found no strace (--strace)";
  const TempFile calls("looks.calls");
  std::vector<std::string> command = traced();
  command.insert(command.end(), {"-o", calls.path(), "-e", "trace=read,poll,ppoll"});
  command.insert(command.end(), target().command.begin(), target().command.end());
  Child child(command, Stream::pipe(), Stream::pipe());
  send_each_piece_once_asleep(child, {"hello\n", "there\n", "!stop\n"});
  EXPECT_EQ(child.finish(), ended(conversation({"hello", "there"})));
  // The program's calls on its standard input, in their order.
  const std::string trace = read_file(calls.path());
  const std::vector<std::string> on_input = lines_with(trace, {"read(0,", "{fd=0,"});
  const std::string full = std::to_string(tobrenzel::block_size);
  std::size_t short_reads = 0;
  for (std::size_t i = 0; i + 1 < on_input.size(); ++i) {
    if (on_input[i].find("read(0,") == std::string::npos ||
        on_input[i].find(", " + full + ") = " + full) != std::string::npos)
      continue;
    ++short_reads;
    EXPECT_NE(on_input[i + 1].find("read(0,"), std::string::npos)
        << "a look after a read that found the pipe empty:\n" << on_input[i] << "\n" << on_input[i + 1];
  }
  EXPECT_GE(short_reads, 2U) << trace;
}

// Another process that shares the open files of standard input and output
// turns O_NONBLOCK on and off all the time: every "try again" that either
// gives is waited out, whatever the flags are by the time the program
// looks. Each line goes once its prompt is out, so that reads find the
// pipe empty; the long lines fill the output pipe.
TEST(Sharers, FlippingNonBlockingFlagsKeepTheConversationWhole) {
  SKIP_ON_WINDOWS("the flags are a POSIX descriptor's");
  std::vector<std::string> command = {TOBRENZEL_SETUP, "flipping-flags"};
  command.insert(command.end(), target().command.begin(), target().command.end());
  Child child(command, Stream::pipe(), Stream::pipe());
  std::string input;
  for (int i = 0; i < 60; ++i) {
    const std::string line = std::string(i % 2 == 0 ? 8 : 100000, 'a' + static_cast<char>(i % 26));
    expect_output_while_waiting(child, model_so_far(input));
    input += line + "\n";
    ASSERT_TRUE(child.send(line + "\n"));
  }
  ASSERT_TRUE(child.send("!stop\n"));
  EXPECT_EQ(child.finish(), ended(model(input + "!stop\n")));
}

// A test that ends while its program runs, as one stopped by its timeout
// is, leaves no program running: a program that spins would spin on for
// good. Each row starts the program as a suite does, in a copy of the test
// process, which is then killed; the program, found by an argument that it
// ignores, must be gone too, and with it whatever ran it. Its input is a
// FIFO that it holds open for writing itself, so that it never ends, and
// the program would wait on for ever; on a terminal the program would get
// a hang-up instead.
struct Starter {
  std::string name;
  // Starts the command on the FIFO, writes a byte to started once it waits
  // for input, and waits to be killed.
  void (*start)(const std::vector<std::string>& command, const std::string& fifo, int started);
};

void PrintTo(const Starter& c, std::ostream* os) { *os << c.name; }

class TestEnds : public ::testing::TestWithParam<Starter> {};

// The processes whose command line holds text, but zombies.
std::vector<pid_t> running_with(const std::string& text) {
  std::vector<pid_t> found;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      if (pid > 0 &&
          read_file("/proc/" + std::to_string(pid) + "/cmdline").find(text) != std::string::npos)
        found.push_back(pid);
    }
    closedir(proc);
  }
  return found;
}

TEST_P(TestEnds, LeavesNoProgramRunning) {
  SKIP_ON_WINDOWS("Wine's own processes serve every program it runs");
  const Starter& c = GetParam();
  if (c.name == "Strace" && target().strace.empty())
    GTEST_SKIP() << "the build found no strace (--strace)";
  const std::string marker = "tobrenzel-test-ends-" + std::to_string(getpid()) + "-" + c.name;
  std::vector<std::string> command = target().command;
  command.push_back(marker);
  const TempFile fifo(c.name + ".fifo");
  ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
  int started[2];
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  const pid_t test = fork();
  ASSERT_NE(test, -1);
  if (test == 0) {
    try {
      c.start(command, fifo.path(), started[1]);
    } catch (...) {
    }
    _exit(1);
  }
  close(started[1]);
  char byte = 0;
  const bool waiting = read(started[0], &byte, 1) == 1;
  close(started[0]);
  EXPECT_TRUE(waiting) << "the program did not start";
  EXPECT_FALSE(running_with(marker).empty()) << "the program is not found while it runs";
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  std::vector<pid_t> left = running_with(marker);
  for (const auto deadline = Clock::now() + patience; !left.empty() && Clock::now() < deadline;
       left = running_with(marker))
    std::this_thread::yield();
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the test left running";
  for (const pid_t pid : left)
    kill(pid, SIGKILL);
}

// The copy of the test process says that the program waits, and waits to
// be killed.
[[noreturn]] void report_started(int started) {
  static_cast<void>(!write(started, "s", 1));
  for (;;)
    pause();
}

const Starter starters[] = {
    Starter{"Child",
            [](const std::vector<std::string>& command, const std::string& fifo, int started) {
              Child child(command, Stream::file(fifo, O_RDWR), Stream::pipe());
              child.await_output(opening().size(), Clock::now() + patience);
              report_started(started);
            }},
    Starter{"Strace",
            [](const std::vector<std::string>& command, const std::string& fifo, int started) {
              std::vector<std::string> argv = traced();
              argv.insert(argv.end(), {"-e", "trace=read"});
              argv.insert(argv.end(), command.begin(), command.end());
              Child child(argv, Stream::file(fifo, O_RDWR), Stream::pipe());
              child.await_output(opening().size(), Clock::now() + patience);
              report_started(started);
            }},
    Starter{"Screen",
            [](const std::vector<std::string>& command, const std::string& fifo, int started) {
              std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" <>\"$0\"", fifo};
              argv.insert(argv.end(), command.begin(), command.end());
              Screen pane(argv, true);
              pane.await(prompt_on_screen, 1);
              report_started(started);
            }},
};

INSTANTIATE_TEST_SUITE_P(Failure, TestEnds, ::testing::ValuesIn(starters),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace tobrenzel_test
