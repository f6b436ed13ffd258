// Faults of the streams and the system: closed, unreadable and broken
// streams, readers that go away, tight limits on memory and stack, the same
// file on both sides, and faults that strace puts into the program's own
// system calls.

#include "target.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// Without its output buffer the program writes each text on its own: slower,
// but the same conversation.
TEST_F(Failure, OutputBufferNotAllocatedGivesTheSameTranscript) {
  SKIP_UNDER_SANITIZERS("a sanitizer's allocator answers malloc before a preloaded library");
  if (target().emulated)
    GTEST_SKIP() << "the preloaded library is built for this processor, not the emulated one";
  std::vector<std::string> command = {"env", "LD_PRELOAD=" TOBRENZEL_FAILING_MALLOC};
  command.insert(command.end(), target().command.begin(), target().command.end());
  EXPECT_EQ(run(command, "hello\n\n!stop\n"), ended(conversation({"hello", ""})));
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
  EXPECT_EQ(
      child.await_exit(),
      (Result{"", on_target("tobrenzel: cannot write standard output: " + why + "\n"), "exit 1"}));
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

// How the test connects a stream of the program: a file is the one strace
// watches (-P), so that the fault lands only in calls on that stream; the
// full device fails every write.
enum class Via { pipe, nonblocking_pipe, watched_file, full_device };

struct Injection {
  std::string name;
  std::string inject; // strace's -e inject= for the fault
  Via in;
  Via out;
  std::vector<std::string> pieces; // the input, each after a pause
  Result expected;                 // output, standard error and status
  Via err = Via::pipe;
  std::string also = {}; // a fault of a second system call, if any
};

void PrintTo(const Injection& c, std::ostream* os) { *os << c.name; }

class Injected : public ::testing::TestWithParam<Injection> {};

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
  std::vector<std::string> command = {target().strace, "-f", "-qq", "-o", "/dev/null"};
  std::string input;
  for (const std::string& piece : c.pieces)
    input += piece;
  if (c.in == Via::watched_file) {
    ASSERT_TRUE(in_file.append(input));
    command.insert(command.end(), {"-P", in_path});
  }
  if (c.out == Via::watched_file)
    command.insert(command.end(), {"-P", out_path});
  if (c.err == Via::watched_file)
    command.insert(command.end(), {"-P", err_path});
  // LeakSanitizer cannot stop the program's threads to look for leaks while
  // strace traces them; every other test looks for them.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  command.insert(command.end(), {"-e", "trace=" + syscalls, "-e", "inject=" + c.inject});
  if (!c.also.empty())
    command.insert(command.end(), {"-e", "inject=" + c.also});
  command.insert(command.end(), {"-E", "ASAN_OPTIONS=" + asan_options});
  command.insert(command.end(), target().command.begin(), target().command.end());

  auto stream = [](Via via, const std::string& path, int flags) {
    return via == Via::watched_file       ? Stream::file(path, flags)
           : via == Via::full_device      ? Stream::file("/dev/full", O_WRONLY)
           : via == Via::nonblocking_pipe ? Stream::pipe(O_NONBLOCK)
                                          : Stream::pipe();
  };
  Child child(command, stream(c.in, in_path, O_RDONLY),
              stream(c.out, out_path, O_WRONLY | O_CREAT | O_TRUNC),
              stream(c.err, err_path, O_WRONLY | O_CREAT | O_TRUNC));
  if (c.in != Via::watched_file) {
    // Each piece goes once the program has answered all before it and
    // sleeps, so that it has found the pipe empty and waits, where the
    // faults are put.
    std::string sent;
    for (const std::string& piece : c.pieces) {
      // Only output to a pipe comes back to be waited for.
      if (c.out != Via::watched_file && c.out != Via::full_device)
        expect_output_while_waiting(child, model_so_far(sent));
      ASSERT_TRUE(child.await_sleeping(std::chrono::milliseconds(500)))
          << "the program does not wait for the next piece";
      ASSERT_TRUE(child.send(piece));
      sent += piece;
    }
  }
  Result result = child.finish();
  if (c.out == Via::watched_file)
    result.out = read_file(out_path);
  if (c.err == Via::watched_file)
    result.err = read_file(err_path);
  EXPECT_EQ(result, c.expected);
}

// Linux transcripts: the rows are built before main knows the target, and
// the test is skipped under Windows.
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
              Via::watched_file},
};

INSTANTIATE_TEST_SUITE_P(Failure, Injected, ::testing::ValuesIn(injections),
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
  bool needs_loop_device = false; // which the shell attaches, as root
};

void PrintTo(const Redirected& c, std::ostream* os) { *os << c.name; }

class SameFile : public ::testing::TestWithParam<Redirected> {};

TEST_P(SameFile, OnlyTheVeryFileIsRefused) {
  const Redirected& c = GetParam();
  if (!c.not_on_windows.empty())
    SKIP_ON_WINDOWS(c.not_on_windows);
  if (c.needs_loop_device && geteuid() != 0)
    GTEST_SKIP() << "attaching a loop device needs root";
  // The shell removes the folder; the object removes it too, once empty,
  // should the shell not get that far.
  const TempFile folder(c.name);
  std::vector<std::string> command = {
      "sh", "-c",
      "mkdir \"$0\" && cd \"$0\" && printf 'hi\\n' >f && ln f link && ulimit -f 2048 && " +
          c.command + "; status=$?; cat " + c.shown + "; cd .. && rm -r \"$0\"; exit $status",
      folder.path()};
  command.insert(command.end(), target().command.begin(), target().command.end());
  Result expected = c.expected;
  expected.err = on_target(expected.err);
  if (!c.replies.empty())
    expected.out = conversation(c.replies);
  const Result result = run(command, "");
  if (c.needs_loop_device && result.status == "exit 77")
    GTEST_SKIP() << "no loop device could be attached";
  EXPECT_EQ(result, expected);
}

// Under Wine the Windows program cannot tell the two ends of one pipe from
// one socket used both ways (doc/windows.md), and runs as cat would.
const std::string cannot_tell_pipes = "under Wine a pipe on both sides looks like a socket";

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
               true},
    // Not the same file, or no file at all: a device, like a terminal, is
    // no file that grows.
    Redirected{"AnotherFile", "\"$@\" <f >g", "g", ended(""), {"hi"}},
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

// One connected socket as standard input and output is how a network
// daemon hands a connection to a program: the conversation goes on it.
TEST(SameObject, SocketOnBothSidesCarriesTheConversation) {
  for (const int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
    Child child(target().command, Stream::socket(type), Stream::input());
    EXPECT_TRUE(child.send("hello\n!stop\n"));
    EXPECT_EQ(child.finish(), ended(conversation({"hello"}))) << "socket type " << type;
  }
}

} // namespace
} // namespace tobrenzel_test
