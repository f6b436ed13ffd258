// The process's standard input and output as the conversation sees them:
// bytes in, bytes out. The conversation is handed its streams through the
// interfaces below; each platform keeps its own rules behind them, in a
// folder of its own: waiting on a descriptor that would block on POSIX; the
// console's UTF-16 text, its keys and the end-of-input byte on Windows.
// Each folder's platform_streams.h declares its streams, PlatformInput and
// PlatformOutput, and line_break, how a line ends in the text its programs
// write; the build puts that folder on the include path of the program.
//
// Nothing here throws, and no stream allocates: the program is built
// without exceptions and run-time type information, and so needs nothing of
// the C++ runtime; the build's imports check fails when any of it comes in.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tobrenzel {

// What one transfer did.
struct Transfer {
  enum class Outcome {
    // size bytes moved, at least one.
    moved,
    // A read found the end of input.
    ended,
    // The transfer failed; error says why.
    failed,
    // A write found that nobody reads the output any more (the pipe's
    // reader closed it, the connection's peer reset it, the terminal hung
    // up): there is nobody left to talk to. error says how.
    reader_gone,
    // Ctrl-C or Ctrl-Break ended a console read: nothing was read, and the
    // program is to end as an interrupted one does (end_interrupted).
    interrupted,
  };
  Outcome outcome = Outcome::ended;
  std::size_t size = 0;
  // The platform's error code (errno on POSIX, the system error code on
  // Windows), for describe().
  int error = 0;
};

// Standard input. Text typed at a console arrives as UTF-8.
class StandardInput {
public:
  // Reads at most size bytes, waiting for at least one.
  virtual Transfer read(char* buffer, std::size_t size) = 0;
  // Whether the next read would find input there, or the end of it, without
  // waiting. False whenever the platform cannot tell, so that a caller who
  // writes what it owes before a read that may wait fails safe.
  virtual bool ready() = 0;

  // Told, when a stop line has ended the conversation, how many of the
  // bytes read it did not use, those after that line, when there are any. An
  // input that can go back leaves them for whoever reads it next.
  virtual void give_back(std::size_t count) { static_cast<void>(count); }

  // Told where the buffer that reads go into lies, whenever it has grown,
  // so that an observer can check each read against it. The platforms have
  // no use for it.
  virtual void buffer_moved(const char* data, std::size_t capacity) {
    static_cast<void>(data);
    static_cast<void>(capacity);
  }

protected:
  ~StandardInput() = default;
};

// Standard output, or standard error. UTF-8 written to a console shows as
// its characters; in a pipe or file it is the bytes themselves.
class StandardOutput {
public:
  // Writes at most size bytes, waiting until at least one can go; it moves
  // at least one byte or says why it did not.
  virtual Transfer write(const char* data, std::size_t size) = 0;
  // Finishes what has been written: writes what a console's stream held
  // back of an unfinished character, and on POSIX closes standard output,
  // since some file systems report a failed write only then. Standard error
  // stays open for whatever else writes to it. The error that the last
  // output met, or 0.
  virtual int finish() = 0;

protected:
  ~StandardOutput() = default;
};

// The two streams that a program writes.
enum class OutputChannel { standard_output, standard_error };

// What a look at the files of standard input and output found, before the
// conversation begins.
struct Separation {
  enum class Verdict {
    // They are apart: the conversation may begin.
    apart,
    // Standard input is the very file, pipe or device that standard output
    // writes to: the conversation would read back its own replies and
    // answer them for ever, or write over the input it has yet to read.
    same,
    // The platform could not tell, because a look at standard input, or at
    // standard output, failed; error says why.
    input_unknown,
    output_unknown,
  };
  Verdict verdict = Verdict::apart;
  int error = 0;
};

// Looks at each stream's file, once. One connected socket on both sides is
// apart: its two directions are.
Separation separate_streams();

// Describes an error in words, in the room given: UTF-8, in the user's
// language where the system has its messages in it.
std::string_view describe(int error, std::span<char> room);
// The same for memory that ran out.
std::string_view describe_no_memory(std::span<char> room);

// Ends the program as this platform ends a program that was interrupted,
// after a read reported the interrupt.
[[noreturn]] void end_interrupted();

// What converse() returns for a conversation that an interrupt ended.
inline constexpr int interrupted = -1;

// The conversation, over the streams it is handed: its exit status, or
// interrupted.
int converse(StandardInput& in, StandardOutput& out, StandardOutput& err);

} // namespace tobrenzel
