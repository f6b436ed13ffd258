// tobrenzel: a console chat partner. It greets the person, then answers each
// line read from standard input with the same line after its own name, until
// the line "!stop" or the end of input, when it says goodbye.
//
// Exit status: 0 when the conversation ends, by "!stop" or at end of input;
// 1 when standard input could not be read, or is the very file that
// standard output writes to (then nothing is written), or output to
// standard output was lost, which ends the conversation at once when nobody
// reads it any more.
// A diagnostic on standard error names each failure. An interrupt ends the
// program as its platform ends an interrupted program.

#include "block.h"
#include "streams.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using namespace tobrenzel;

constexpr std::string_view program_name = "tobrenzel";
constexpr std::string_view greeting = "You are now talking to Tobrenzel!";
// Every prompt starts on a line of its own: the line break before it ends
// the greeting or the reply that came before.
constexpr std::string_view prompt = "Send a message: ";
constexpr std::string_view stop_command = "!stop";
constexpr std::string_view reply_prefix = "Tobrenzel: ";
constexpr std::string_view farewell = "You have stopped talking to Tobrenzel.";
constexpr std::string_view same_file = "input file is output file";

constexpr std::size_t input_block = block_size;
constexpr std::size_t output_block = block_size;

// Writes all of text, unless the stream fails; the error, or 0.
int write_fully(StandardOutput& stream, std::string_view text) {
  while (!text.empty()) {
    const Transfer done = stream.write(text.data(), text.size());
    if (done.error != 0)
      return done.error;
    text.remove_prefix(done.size);
  }
  return 0;
}

// The most bytes of a system's description of an error that a diagnostic
// carries.
constexpr std::size_t description_room = 1024;

// Writes one diagnostic line, prefixed with the program's name, to standard
// error, the way standard output is written. A diagnostic that cannot be
// written is lost; the exit status still tells of the failure.
void complain(std::string_view what, std::string_view why) {
  constexpr std::string_view separator = ": ";
  // The description, and room enough for the name and what failed.
  std::array<char, description_room + 128> line;
  std::size_t size = 0;
  for (const std::string_view piece : {program_name, separator, what, separator, why, line_break}) {
    const std::size_t taken = std::min(piece.size(), line.size() - size);
    std::memcpy(line.data() + size, piece.data(), taken);
    size += taken;
  }
  StandardOutput standard_error(OutputChannel::standard_error);
  write_fully(standard_error, {line.data(), size});
  standard_error.close();
}

// The same, with the system's description of the error.
void complain(std::string_view what, int error) {
  std::array<char, description_room> room;
  complain(what, describe(error, room));
}

// Standard output, buffered so that many replies cost one write. After the
// first failed write nothing more is written, so that whoever reads the
// output holds a clean beginning of the conversation, never one with holes;
// the error is kept for the exit status. The buffer is on the heap, so that
// the program runs on a stack as small as an empty program needs.
class Output {
public:
  Output() : buffer_(static_cast<char*>(std::malloc(output_block))) {
    // Without a buffer every text goes out in a write of its own: slower,
    // but the same conversation.
    if (buffer_ != nullptr)
      capacity_ = output_block;
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { std::free(buffer_); }

  // Appends the texts. On the path of every line, one test for room serves
  // them all.
  void put(std::same_as<std::string_view> auto... texts) {
    const std::size_t size = (texts.size() + ...);
    if (size > capacity_ - used_) {
      (put_one(texts), ...);
      return;
    }
    char* at = buffer_ + used_;
    ((std::memcpy(at, texts.data(), texts.size()), at += texts.size()), ...);
    used_ += size;
  }

  void flush() {
    write_all({buffer_, used_});
    used_ = 0;
  }

  // Flushes and finishes the stream; the first error that output met, or 0.
  int close() {
    flush();
    const int error = stream_.close();
    return error_ != 0 ? error_ : error;
  }

  // Whether the reader of the output has gone away: there is nobody left
  // to talk to.
  bool abandoned() const { return error_ != 0 && reader_gone(error_); }

private:
  void put_one(std::string_view text) {
    if (text.size() >= capacity_ - used_) {
      flush();
      if (text.size() >= capacity_) {
        write_all(text);
        return;
      }
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }

  void write_all(std::string_view text) {
    if (error_ == 0)
      error_ = write_fully(stream_, text);
  }

  StandardOutput stream_;
  char* buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Standard input, read in blocks. A line is always whole and contiguous in
// the buffer, which grows to hold a line longer than itself.
class Input {
public:
  enum class Status { line, end, failed, interrupted };

  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { std::free(data_); }

  // Finds the next line and points word at it, without its line break: a
  // line feed, and a carriage return directly before it. The view lasts
  // until the next call. Pending output is flushed before every read, since
  // a read may wait for the person at the other end.
  Status next(std::string_view& word, Output& out) {
    std::size_t scanned = begin_;
    for (;;) {
      const char* lf = scanned < end_ ? find_byte(data_ + scanned, end_ - scanned, '\n') : nullptr;
      if (lf != nullptr) {
        const auto stop = static_cast<std::size_t>(lf - data_);
        std::size_t size = stop - begin_;
        if (size > 0 && data_[stop - 1] == '\r')
          --size;
        word = {data_ + begin_, size};
        begin_ = stop + 1;
        return Status::line;
      }
      if (at_end_) {
        if (begin_ == end_)
          return Status::end;
        word = {data_ + begin_, end_ - begin_};
        begin_ = end_;
        return Status::line;
      }
      scanned = end_ - begin_;
      if (const Status status = refill(out); status != Status::line)
        return status;
    }
  }

  // The error of the failed read or allocation; 0 when the read was not
  // made because nobody reads the output any more.
  int error() const { return error_; }

private:
  // Moves the unfinished line to the front, makes room, flushes the output
  // and reads once more: Status::line when it read, else why it did not.
  Status refill(Output& out) {
    if (begin_ > 0) {
      std::memmove(data_, data_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == capacity_ && !grow())
      return Status::failed;
    out.flush();
    // Once nobody reads the output, the next line is not waited for.
    if (out.abandoned())
      return Status::failed;
    const Transfer done = stream_.read(data_ + end_, capacity_ - end_);
    if (done.interrupted)
      return Status::interrupted;
    if (done.error != 0) {
      error_ = done.error;
      return Status::failed;
    }
    // End of input is final: a terminal is not asked again after Ctrl-D.
    at_end_ = done.size == 0;
    end_ += done.size;
    return Status::line;
  }

  // Doubles the buffer. realloc can move a large block by remapping its
  // pages, so a long line does not need twice its size in memory.
  bool grow() {
    const std::size_t capacity = capacity_ == 0 ? input_block : 2 * capacity_;
    void* data = capacity > capacity_ ? std::realloc(data_, capacity) : nullptr;
    if (data == nullptr) {
      error_ = out_of_memory();
      return false;
    }
    data_ = static_cast<char*>(data);
    capacity_ = capacity;
    return true;
  }

  StandardInput stream_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};

// Finishes standard output; false, with a diagnostic, when output was lost.
bool finish(Output& out) {
  const int error = out.close();
  if (error != 0)
    complain("cannot write standard output", error);
  return error == 0;
}

} // namespace

int main() {
  if (input_is_output()) {
    complain("cannot read standard input", same_file);
    return EXIT_FAILURE;
  }
  Output out;
  Input in;
  out.put(greeting, line_break, prompt);
  for (;;) {
    std::string_view word;
    const Input::Status status = in.next(word, out);
    // The half-typed line goes with the program, and no farewell is said.
    if (status == Input::Status::interrupted)
      end_interrupted();
    if (status == Input::Status::failed) {
      finish(out);
      if (in.error() != 0)
        complain("cannot read standard input", in.error());
      return EXIT_FAILURE;
    }
    if (status == Input::Status::end || word == stop_command)
      break;
    // The reply, and the prompt that starts the next turn.
    out.put(reply_prefix, word, line_break, prompt);
  }
  out.put(farewell);
  return finish(out) ? EXIT_SUCCESS : EXIT_FAILURE;
}
