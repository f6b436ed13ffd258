// tobrenzel: a console chat partner. It greets the person, then answers each
// line read from standard input with the same line after its own name, until
// the line "!stop" or the end of input, when it says goodbye.
//
// Exit status: 0 when the conversation ends, by "!stop" or at end of input;
// 1 when standard input could not be read, or is the very file, pipe or
// device that standard output writes to, or cannot be told apart from it
// (then nothing is written), or output to standard output was lost, which
// ends the conversation at once when nobody reads it any more.
// A diagnostic on standard error names each failure, in the order in which
// they happened. An interrupt ends the program as its platform ends an
// interrupted program.

#include "block.h"
#include "find_byte.h"
#include "platform_streams.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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

// Standard input is read, and standard output written, in blocks of this
// size, 64 KiB in the program (src/block.h). No read is offered less room
// than a block: a pipe in packet mode, or a message socket, hands a packet
// whole only to a read with room for all of it, and drops the rest of it
// otherwise; a pipe's packets are up to 64 KiB. No write is given more than
// a block: a message socket refuses a write larger than it carries whole.
constexpr std::size_t block = block_size;

// A reply is copied in chunks of this size, its constant texts from copies
// padded to whole chunks, joined at compile time: no call and no count of
// bytes on the path of every line. A chunk may run up to a chunk past the
// end of its text, so the output buffer takes this path only with that
// much room to spare, and the input buffer keeps that much after its input
// (slack). Blocks of a few bytes, which only the tests build, keep none,
// and their lines are copied as they are; in blocks of a few dozen bytes
// few replies fit with that room. A copy here that overruns its buffer
// shows only to the sanitizers, in the tests that run blocks of the
// program's own size: the ordinary build's pass proves nothing of it.
constexpr std::size_t chunk = 16;
constexpr std::size_t slack = block / 2 >= chunk ? chunk : 0;

constexpr std::size_t whole_chunks(std::size_t size) { return (size + chunk - 1) / chunk * chunk; }

template <std::size_t size>
constexpr std::array<char, size> joined(std::initializer_list<std::string_view> texts) {
  std::array<char, size> text{};
  std::size_t at = 0;
  for (const std::string_view piece : texts)
    for (const char c : piece)
      text[at++] = c;
  return text;
}

// What follows each reply: the line break that ends it and the next prompt;
// and between two replies, that and the next reply's prefix, in one copy.
constexpr std::size_t after_reply = line_break.size() + prompt.size();
constexpr auto reply_prefix_chunks = joined<whole_chunks(reply_prefix.size())>({reply_prefix});
constexpr auto between_replies_chunks =
    joined<whole_chunks(after_reply + reply_prefix.size())>({line_break, prompt, reply_prefix});

// Copies size bytes in chunks, reading and writing up to chunk bytes more.
void copy_chunks(char* to, const char* from, std::size_t size) {
  std::memcpy(to, from, chunk);
  for (std::size_t at = chunk; at < size; at += chunk)
    std::memcpy(to + at, from + at, chunk);
}

// Writes all of text, in writes of at most a block, unless the stream
// fails: moved when all of it went, else how the write that stopped ended.
Transfer write_fully(StandardOutput& stream, std::string_view text) {
  while (!text.empty()) {
    const Transfer done = stream.write(text.data(), std::min(text.size(), block));
    if (done.outcome != Transfer::Outcome::moved)
      return done;
    text.remove_prefix(done.size);
  }
  return {Transfer::Outcome::moved};
}

// The most bytes of a system's description of an error that a diagnostic
// carries.
constexpr std::size_t description_room = 1024;

// Writes one diagnostic line, prefixed with the program's name, to standard
// error, the way standard output is written. A diagnostic that cannot be
// written is lost; the exit status still tells of the failure.
void complain(StandardOutput& err, std::string_view what, std::string_view why) {
  constexpr std::string_view separator = ": ";
  // The description, and room enough for the name and what failed.
  std::array<char, description_room + 128> line;
  std::size_t size = 0;
  for (const std::string_view piece : {program_name, separator, what, separator, why, line_break}) {
    const std::size_t taken = std::min(piece.size(), line.size() - size);
    std::memcpy(line.data() + size, piece.data(), taken);
    size += taken;
  }
  write_fully(err, {line.data(), size});
  err.finish();
}

// The same, with the system's description of the error.
void complain(StandardOutput& err, std::string_view what, int error) {
  std::array<char, description_room> room;
  complain(err, what, describe(error, room));
}

// Standard output, buffered so that many replies cost one write. After the
// first failed write nothing more is written, so that whoever reads the
// output holds a clean beginning of the conversation, never one with holes;
// the error is kept for the exit status. The buffer is on the heap, so that
// the program runs on a stack as small as an empty program needs.
class Output {
public:
  explicit Output(StandardOutput& stream)
      : stream_(stream), buffer_(static_cast<char*>(std::malloc(block))) {
    // Without a buffer every text goes out in a write of its own: slower,
    // but the same conversation.
    if (buffer_ != nullptr)
      capacity_ = block;
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { std::free(buffer_); }

  // Appends the texts; one test for room serves them all.
  void put(std::same_as<std::string_view> auto... texts) {
    const std::size_t size = (texts.size() + ...);
    if (size > capacity_ - used_) {
      (put_one(texts), ...);
    } else {
      char* at = buffer_ + used_;
      ((std::memcpy(at, texts.data(), texts.size()), at += texts.size()), ...);
      used_ += size;
    }
    stage_prefix();
  }

  // Appends the reply to a line and the prompt after it, on the path of
  // every line. The line lies in the input buffer, with its slack after
  // it. The reply's prefix is there already, past the end, and the next
  // one goes there with the prompt.
  void reply(std::string_view line) {
    constexpr std::size_t room = reply_prefix.size() + between_replies_chunks.size();
    if (slack == 0 || used_ + line.size() + room > staged_capacity_) {
      put(reply_prefix, line, line_break, prompt);
      return;
    }
    char* at = buffer_ + used_ + reply_prefix.size();
    copy_chunks(at, line.data(), line.size());
    at += line.size();
    std::memcpy(at, between_replies_chunks.data(), between_replies_chunks.size());
    used_ = static_cast<std::size_t>(at - buffer_) + after_reply;
  }

  void flush() {
    write_all({buffer_, used_});
    used_ = 0;
    stage_prefix();
  }

  // Flushes and finishes the stream; the first error that output met, or 0.
  int finish() {
    flush();
    const int error = stream_.finish();
    return lost_.outcome != Transfer::Outcome::moved ? lost_.error : error;
  }

  // The error of the write that failed, or 0 while none has.
  int error() const { return lost_.error; }

  // Whether the reader of the output has gone away: there is nobody left
  // to talk to.
  bool abandoned() const { return lost_.outcome == Transfer::Outcome::reader_gone; }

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

  // Writes the next reply's prefix past the end, where a reply finds it;
  // with no room for it, or no slack after the lines, replies take the
  // path of other texts.
  void stage_prefix() {
    staged_capacity_ = 0;
    if (slack > 0 && capacity_ - used_ >= reply_prefix_chunks.size()) {
      std::memcpy(buffer_ + used_, reply_prefix_chunks.data(), reply_prefix_chunks.size());
      staged_capacity_ = capacity_;
    }
  }

  void write_all(std::string_view text) {
    if (lost_.outcome == Transfer::Outcome::moved)
      lost_ = write_fully(stream_, text);
  }

  StandardOutput& stream_;
  char* buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  // The capacity when the reply prefix is past the end, else 0.
  std::size_t staged_capacity_ = 0;
  // How the write that failed ended; moved while none has.
  Transfer lost_{Transfer::Outcome::moved};
};

// Standard input, read in blocks. A line is always whole and contiguous in
// the buffer, which grows to hold a line longer than itself.
class Input {
public:
  enum class Next { line, read, end };

  explicit Input(StandardInput& stream) : stream_(stream) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { std::free(data_); }

  // Takes the next line of what has been read and points word at it,
  // without its line break: a line feed, and a carriage return directly
  // before it. The view lasts until the next call. Next::read when no whole
  // line is there yet: more must be read first.
  Next take_line(std::string_view& word) {
    const std::size_t stop = line_feeds_.next(data_, end_);
    if (stop < end_) {
      std::size_t size = stop - begin_;
      if (size > 0 && data_[stop - 1] == '\r')
        --size;
      word = {data_ + begin_, size};
      begin_ = stop + 1;
      return Next::line;
    }
    if (!at_end_)
      return Next::read;
    if (begin_ == end_)
      return Next::end;
    word = {data_ + begin_, end_ - begin_};
    begin_ = end_;
    return Next::line;
  }

  // Whether the next read would find input without waiting.
  bool ready() { return stream_.ready(); }

  // Reads once more, a block, into room after the unfinished line, which
  // moves to the front: moved, ended, failed or interrupted. The line has
  // no line feed.
  Transfer::Outcome read() {
    if (begin_ > 0) {
      std::memmove(data_, data_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    line_feeds_.restart(end_);
    if (capacity_ - end_ < block + slack && !grow()) {
      no_memory_ = true;
      return Transfer::Outcome::failed;
    }
    const Transfer done = stream_.read(data_ + end_, block);
    error_ = done.error;
    // End of input is final: a terminal is not asked again after Ctrl-D.
    at_end_ = done.outcome == Transfer::Outcome::ended;
    end_ += done.size;
    return done.outcome;
  }

  // Hands back to the stream what was read after the last line found, if
  // anything.
  void give_back() {
    if (end_ > begin_)
      stream_.give_back(end_ - begin_);
  }

  // Why the last read failed, in words, in the room given.
  std::string_view why(std::span<char> room) const {
    return no_memory_ ? describe_no_memory(room) : describe(error_, room);
  }

private:
  // Grows the buffer to twice the unfinished line and a block, about twice
  // its size, and never more than twice the longest line and a block. It
  // starts at a block and a half, room for a block and its slack after a
  // line of up to nearly half a block: a first size below the one above
  // which glibc's malloc and the sanitizers' allocator map a buffer afresh,
  // which a conversation of short lines would pay for at every start.
  // realloc can move a large block by remapping its pages, so a long line
  // does not need twice its size in memory.
  bool grow() {
    const std::size_t capacity = capacity_ == 0 ? block + block / 2 : 2 * (end_ + block);
    void* data = capacity > capacity_ ? std::realloc(data_, capacity) : nullptr;
    if (data == nullptr)
      return false;
    data_ = static_cast<char*>(data);
    capacity_ = capacity;
    stream_.buffer_moved(data_, capacity_);
    return true;
  }

  StandardInput& stream_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0; // of the next line
  std::size_t end_ = 0;
  LineFeeds line_feeds_;
  bool at_end_ = false;
  int error_ = 0;
  bool no_memory_ = false;
};

// Finishes standard output; false when output was lost, with a diagnostic
// unless one has said so already.
bool finish(Output& out, StandardOutput& err, bool told = false) {
  const int error = out.finish();
  if (error != 0 && !told)
    complain(err, "cannot write standard output", error);
  return error == 0;
}

// Ends the conversation after a failed read. The replies still pending
// answer lines read before it, and go first. The diagnostics come in the
// order of the failures: output lost before the read, then the read, then
// a failure that only the close of standard output reports.
int stop_reading(const Input& in, Output& out, StandardOutput& err) {
  out.flush();
  const int lost = out.error();
  if (lost != 0)
    complain(err, "cannot write standard output", lost);
  std::array<char, description_room> room;
  complain(err, "cannot read standard input", in.why(room));
  finish(out, err, lost != 0);
  return EXIT_FAILURE;
}

// Whether the conversation may begin on the streams as they are; else why
// not, in a diagnostic.
bool streams_apart(StandardOutput& err) {
  const Separation streams = separate_streams();
  using enum Separation::Verdict;
  if (streams.verdict == apart)
    return true;
  std::array<char, description_room> room;
  const std::string_view why =
      streams.verdict == same ? same_file : describe(streams.error, room);
  complain(err, streams.verdict == output_unknown ? "cannot write standard output"
                                                  : "cannot read standard input",
           why);
  return false;
}

} // namespace

int tobrenzel::converse(StandardInput& input, StandardOutput& output, StandardOutput& err) {
  Output out(output);
  Input in(input);
  out.put(greeting, line_break, prompt);
  for (;;) {
    std::string_view word;
    const Input::Next next = in.take_line(word);
    if (next == Input::Next::line) {
      if (word == stop_command) {
        in.give_back();
        break;
      }
      // The reply, and the prompt that starts the next turn.
      out.reply(word);
      continue;
    }
    if (next == Input::Next::end)
      break;
    // A read that may wait for the person or the program at the other end
    // has all that is pending go out before it, so that they see the
    // prompt; while input is there already, the replies gather until the
    // buffer is full. Once nobody reads the output, the next line is not
    // read.
    if (!in.ready())
      out.flush();
    if (out.abandoned()) {
      finish(out, err);
      return EXIT_FAILURE;
    }
    const Transfer::Outcome read = in.read();
    // The half-typed line goes with the program, and no farewell is said;
    // the replies to the lines before it are owed.
    if (read == Transfer::Outcome::interrupted) {
      out.flush();
      return interrupted;
    }
    if (read == Transfer::Outcome::failed)
      return stop_reading(in, out, err);
  }
  out.put(farewell);
  return finish(out, err) ? EXIT_SUCCESS : EXIT_FAILURE;
}

int main() {
  PlatformOutput err(OutputChannel::standard_error);
  if (!streams_apart(err))
    return EXIT_FAILURE;
  PlatformInput in;
  PlatformOutput out;
  const int status = converse(in, out, err);
  if (status == interrupted)
    end_interrupted();
  return status;
}
