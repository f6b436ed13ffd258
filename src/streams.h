// The process's standard input and output as the conversation sees them:
// bytes in, bytes out. Each platform keeps its own rules behind this
// interface, in a file of its own: waiting on a descriptor that would block
// on POSIX; the console's UTF-16 text, its keys and the end-of-input byte on
// Windows.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace tobrenzel {

// How a line ends in the text this platform's programs write.
extern const std::string_view line_break;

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
  StandardInput();
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;
  ~StandardInput();

  // Reads at most size bytes, waiting for at least one.
  Transfer read(char* buffer, std::size_t size);

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The two streams that a program writes.
enum class OutputChannel { standard_output, standard_error };

// Standard output, or standard error. UTF-8 written to a console shows as
// its characters; in a pipe or file it is the bytes themselves.
class StandardOutput {
public:
  explicit StandardOutput(OutputChannel channel = OutputChannel::standard_output);
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  ~StandardOutput();

  // Writes at most size bytes, waiting until at least one can go; it moves
  // at least one byte or says why it did not.
  Transfer write(const char* data, std::size_t size);
  // Finishes the stream: writes what it held back of an unfinished
  // character, and closes standard output, since some file systems report
  // a failed write only then. Standard error stays open for whatever else
  // writes to it. The error that the last output met, or 0.
  int close();

private:
  // Which stream this is. A platform that needs no more than that keeps no
  // state and allocates nothing.
  OutputChannel channel_;
  struct State;
  std::unique_ptr<State> state_;
};

// Whether standard input is the very file, pipe or device that standard
// output writes to: the conversation would read back its own replies and
// answer them for ever, or write over the input it has yet to read. One
// connected socket on both sides is no such case: its two directions are
// apart. It costs a look at each stream's file, once.
bool input_is_output();

// Describes an error in words, in the room given: UTF-8, in the user's
// language where the system has its messages in it.
std::string_view describe(int error, std::span<char> room);
// The same for memory that ran out.
std::string_view describe_no_memory(std::span<char> room);

// Ends the program as this platform ends a program that was interrupted,
// after a read reported the interrupt.
[[noreturn]] void end_interrupted();

} // namespace tobrenzel
