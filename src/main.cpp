// tobrenzel: a console chat partner. It greets the person, then answers each
// line read from standard input with the same line after its own name, until
// the line "!stop" or the end of input, when it says goodbye.
//
// Exit status: 0 when the conversation ends, by "!stop" or at end of input;
// 1 when standard input could not be read, or output to standard output was
// lost. A diagnostic on standard error names the failure.

#include <cerrno>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::string_view program_name = "tobrenzel";
constexpr std::string_view greeting = "You are now talking to Tobrenzel!";
constexpr std::string_view prompt = "\nSend a message: ";
constexpr std::string_view stop_command = "!stop";
constexpr std::string_view reply_prefix = "Tobrenzel: ";
constexpr std::string_view farewell = "You have stopped talking to Tobrenzel.";

constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr std::size_t input_block = 64 * 1024;
constexpr std::size_t output_block = 64 * 1024;
// One system call moves at most this much, within every platform's limits.
constexpr std::size_t max_transfer = 1 << 30;

#ifdef _WIN32
// The C runtime's text mode already turns CR LF into LF on input and LF into
// CR LF on output, so a CR that reaches the program is part of the message.
constexpr bool strip_cr = false;
#else
constexpr bool strip_cr = true;
#endif

// Reads at most n bytes from fd into buf, as the platform's read does.
long long read_some(int fd, char* buf, std::size_t n) {
  n = n < max_transfer ? n : max_transfer;
#ifdef _WIN32
  return _read(fd, buf, static_cast<unsigned>(n));
#else
  return ::read(fd, buf, n);
#endif
}

// Writes at most n bytes of buf to fd, as the platform's write does.
long long write_some(int fd, const char* buf, std::size_t n) {
  n = n < max_transfer ? n : max_transfer;
#ifdef _WIN32
  return _write(fd, buf, static_cast<unsigned>(n));
#else
  return ::write(fd, buf, n);
#endif
}

// Closes fd, as the platform's close does.
int close_fd(int fd) {
#ifdef _WIN32
  return _close(fd);
#else
  return ::close(fd);
#endif
}

// Writes one diagnostic line, prefixed with the program's name, to standard
// error.
void complain(std::string_view what, int error) {
  std::fprintf(stderr, "%.*s: %.*s: %s\n", static_cast<int>(program_name.size()),
               program_name.data(), static_cast<int>(what.size()), what.data(),
               std::strerror(error));
}

// Standard output, buffered so that many replies cost one write. A failed
// write loses its bytes but not the conversation; the first error is kept
// for the exit status.
class Output {
public:
  // Appends the texts. On the path of every line, one test for room serves
  // them all.
  void put(std::same_as<std::string_view> auto... texts) {
    const std::size_t size = (texts.size() + ...);
    if (size > output_block - used_) {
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

  // The first write error, or 0 when nothing was lost.
  int error() const { return error_; }

private:
  void put_one(std::string_view text) {
    if (text.size() > output_block - used_) {
      flush();
      if (text.size() >= output_block) {
        write_all(text);
        return;
      }
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }

  void write_all(std::string_view text) {
    while (!text.empty()) {
      const long long n = write_some(output_fd, text.data(), text.size());
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        if (error_ == 0)
          error_ = n < 0 ? errno : EIO;
        return;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  char buffer_[output_block];
  std::size_t used_ = 0;
  int error_ = 0;
};

// Standard input, read in blocks. A line is always whole and contiguous in
// the buffer, which grows to hold a line longer than itself.
class Input {
public:
  enum class Status { line, end, failed };

  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { std::free(data_); }

  // Finds the next line and points word at it, without its line break. The
  // view lasts until the next call. Pending output is flushed before every
  // read, since a read may wait for the person at the other end.
  Status next(std::string_view& word, Output& out) {
    std::size_t scanned = begin_;
    for (;;) {
      const void* lf =
          scanned < end_ ? std::memchr(data_ + scanned, '\n', end_ - scanned) : nullptr;
      if (lf != nullptr) {
        const auto stop = static_cast<std::size_t>(static_cast<const char*>(lf) - data_);
        std::size_t size = stop - begin_;
        if (strip_cr && size > 0 && data_[stop - 1] == '\r')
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
      if (!refill(out))
        return Status::failed;
    }
  }

  // The error of the failed read or allocation.
  int error() const { return error_; }

private:
  // Moves the unfinished line to the front, makes room, flushes the output
  // and reads once more.
  bool refill(Output& out) {
    if (begin_ > 0) {
      std::memmove(data_, data_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == capacity_ && !grow())
      return false;
    out.flush();
    for (;;) {
      const long long n = read_some(input_fd, data_ + end_, capacity_ - end_);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        error_ = errno;
        return false;
      }
      // End of input is final: a terminal is not asked again after Ctrl-D.
      at_end_ = n == 0;
      end_ += static_cast<std::size_t>(n);
      return true;
    }
  }

  // Doubles the buffer. realloc can move a large block by remapping its
  // pages, so a long line does not need twice its size in memory.
  bool grow() {
    const std::size_t capacity = capacity_ == 0 ? input_block : 2 * capacity_;
    void* data = capacity > capacity_ ? std::realloc(data_, capacity) : nullptr;
    if (data == nullptr) {
      error_ = ENOMEM;
      return false;
    }
    data_ = static_cast<char*>(data);
    capacity_ = capacity;
    return true;
  }

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};

// Flushes and closes standard output; false when any output was lost.
bool finish(Output& out) {
  out.flush();
  int error = out.error();
  if (close_fd(output_fd) != 0 && error == 0)
    error = errno;
  if (error != 0) {
    complain("cannot write standard output", error);
    return false;
  }
  return true;
}

} // namespace

int main() {
  Output out;
  Input in;
  out.put(greeting, prompt);
  for (;;) {
    std::string_view word;
    const Input::Status status = in.next(word, out);
    if (status == Input::Status::failed) {
      const int error = in.error();
      finish(out);
      complain("cannot read standard input", error);
      return EXIT_FAILURE;
    }
    if (status == Input::Status::end || word == stop_command)
      break;
    // The reply, and the prompt that starts the next turn.
    out.put(reply_prefix, word, prompt);
  }
  out.put(farewell);
  return finish(out) ? EXIT_SUCCESS : EXIT_FAILURE;
}
