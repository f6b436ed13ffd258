// The scripted streams behind src/streams.h, and the driver that runs the
// conversation over them. The conversation makes its streams itself, in
// main, so the script of the conversation that runs now is reached through
// a thread-local pointer, set by converse() for the length of one run.

#include "scripted_streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <string_view>

// The conversation's main, renamed for the test programs that link it.
int tobrenzel_main();

namespace tobrenzel_seam {
namespace {

// Everything one run changes. next_read and read_offset form one cursor into script.reads, and
// read_offset goes back to 0 whenever next_read moves on from a partly read entry. script is only
// a reference, so the caller's Script must outlive the run.
struct Session {
  const Script& script;
  Outcome run;
  std::size_t next_read = 0;
  std::size_t read_offset = 0; // of a scripted read only partly given out
  // Index 0 is standard output and 1 is standard error, so each consumes its own list of scripted
  // writes.
  std::size_t next_write[2] = {0, 0};
  std::size_t buffer = 0; // the size of the last allocation, by realloc
};

thread_local Session* current = nullptr;

Session& session() {
  if (current == nullptr) {
    std::fputs("scripted streams used outside converse()\n", stderr);
    std::abort();
  }
  return *current;
}

// Thrown by end_interrupted(), which must not return, to the driver.
struct Interrupted {};

} // namespace

// The conversation's calls of realloc, which the test programs' link sends
// here (--wrap): the input buffer is the only block that it grows.
extern "C" void* __real_realloc(void* data, std::size_t size);
extern "C" void* __wrap_realloc(void* data, std::size_t size) {
  void* const moved = __real_realloc(data, size);
  // A failed realloc leaves the old block in place, so the recorded size stays that of the last
  // one that succeeded. Outside a run there is no session to record it in.
  if (moved != nullptr && current != nullptr)
    current->buffer = size;
  return moved;
}

Outcome converse(const Script& script) {
  Session here{script, {}};
  here.run.calls.reserve(64);
  // Must be set before tobrenzel_main() runs, since even constructing a stream calls session(),
  // which aborts on null.
  current = &here;
  try {
    here.run.status = "exit " + std::to_string(tobrenzel_main());
  } catch (const Interrupted&) {
    here.run.status = "interrupted";
  }
  current = nullptr;
  // here.run is a member and not a local variable of its own, so without std::move the return
  // would copy all recorded calls.
  return std::move(here.run);
}

// An error that has no words here still gets a distinct text: words(7) gives "error 7".
std::string words(int error) {
  return error == io_error           ? "I/O error"
         : error == no_memory        ? "out of memory"
         : error == no_space         ? "no space"
         : error == connection_reset ? "connection reset"
         : error == reader_gone      ? "reader gone"
                                     : "error " + std::to_string(error);
}

// Fields that still hold zero or false are left out, so a plain read of "hi" into 4096 bytes
// prints as read "hi" room 4096, followed by the buffer size if one was recorded.
std::ostream& operator<<(std::ostream& os, const Call& call) {
  const bool error_stream = call.channel == OutputChannel::standard_error;
  switch (call.kind) {
  case Call::Kind::read:
    os << "read";
    break;
  case Call::Kind::write:
    os << (error_stream ? "write(err)" : "write");
    break;
  case Call::Kind::close:
    os << (error_stream ? "close(err)" : "close");
    break;
  }
  os << ' ' << std::quoted(call.bytes);
  if (call.kind != Call::Kind::close)
    os << " room " << call.room;
  if (call.buffer != 0)
    os << " buffer " << call.buffer;
  if (call.lost != 0)
    os << " lost " << call.lost;
  if (call.outcome == tobrenzel::Transfer::Outcome::reader_gone)
    os << " reader gone";
  if (call.error != 0)
    os << " error " << call.error;
  if (call.interrupted)
    os << " interrupted";
  if (call.ended)
    os << " end";
  return os;
}

} // namespace tobrenzel_seam

namespace tobrenzel {

using namespace tobrenzel_seam;

// The conversation's own line break, as the model writes it.
const std::string_view line_break = "\n";

struct StandardInput::State {};

// The call is made only for its check: a stream constructed outside converse() aborts at once.
StandardInput::StandardInput() { session(); }
StandardInput::~StandardInput() = default;

Transfer StandardInput::read(char* buffer, std::size_t size) {
  Session& s = session();
  Call call(Call::Kind::read);
  call.room = size;
  call.buffer = s.buffer;
  Transfer done{Transfer::Outcome::ended};
  // next_read stays where it is, so every further read reports the end again.
  if (s.next_read == s.script.reads.size()) {
    call.ended = true;
  } else {
    const Read& read = s.script.reads[s.next_read];
    switch (read.kind) {
    case Read::Kind::bytes:
    case Read::Kind::packet: {
      // With the bytes "hello!" and a room of 4, the first read moves 4 and leaves read_offset at
      // 4; the second moves min(4, 2) = 2 and finishes the entry.
      const std::size_t moved = std::min(size, read.bytes.size() - s.read_offset);
      std::memcpy(buffer, read.bytes.data() + s.read_offset, moved);
      call.bytes.assign(buffer, moved);
      // A scripted entry with no bytes, or a read offered no room, moves nothing and so counts as
      // the end of input.
      call.ended = moved == 0;
      done = {moved == 0 ? Transfer::Outcome::ended : Transfer::Outcome::moved, moved};
      s.read_offset += moved;
      if (read.kind == Read::Kind::packet) {
        // The loss has to be counted before read_offset jumps to the end. A packet of 6 bytes read
        // into a room of 4 loses 2, and the jump makes the check below move on to the next entry.
        call.lost = read.bytes.size() - s.read_offset;
        s.read_offset = read.bytes.size();
      }
      if (s.read_offset == read.bytes.size()) {
        s.read_offset = 0;
        ++s.next_read;
      }
      break;
    }
    case Read::Kind::end:
      call.ended = true;
      ++s.next_read;
      break;
    case Read::Kind::error:
      call.error = done.error = read.error;
      done.outcome = Transfer::Outcome::failed;
      ++s.next_read;
      break;
    case Read::Kind::interrupt:
      call.interrupted = true;
      done.outcome = Transfer::Outcome::interrupted;
      ++s.next_read;
      break;
    }
  }
  call.outcome = done.outcome;
  s.run.calls.push_back(std::move(call));
  return done;
}

struct StandardOutput::State {};

StandardOutput::StandardOutput(OutputChannel channel) : channel_(channel) { session(); }
StandardOutput::~StandardOutput() = default;

Transfer StandardOutput::write(const char* data, std::size_t size) {
  Session& s = session();
  const OutputChannel channel = channel_;
  const bool error_stream = channel == OutputChannel::standard_error;
  const std::vector<Write>& writes = error_stream ? s.script.error_writes : s.script.writes;
  std::size_t& next = s.next_write[error_stream ? 1 : 0];
  // The index advances only while scripted writes remain; after that the default Write takes
  // everything and reports no error.
  const Write write = next < writes.size() ? writes[next++] : Write{};
  Call call(Call::Kind::write, channel);
  call.room = size;
  Transfer done{Transfer::Outcome::moved};
  // An empty write is treated as a failure with io_error even where the script has none, and it
  // still uses up a scripted entry.
  if (write.error != 0 || size == 0) {
    call.error = done.error = write.error != 0 ? write.error : io_error;
    done.outcome = done.error == tobrenzel_seam::reader_gone || done.error == connection_reset
                       ? Transfer::Outcome::reader_gone
                       : Transfer::Outcome::failed;
  } else {
    // A successful write moves at least one byte, so part(0) behaves like part(1). With part(3), a
    // write of 10 bytes takes 3 and the caller has to offer the other 7 again.
    done.size = std::min(size, std::max<std::size_t>(write.most, 1));
    call.bytes.assign(data, done.size);
    (error_stream ? s.run.err : s.run.out) += call.bytes;
  }
  call.outcome = done.outcome;
  s.run.calls.push_back(std::move(call));
  return done;
}

int StandardOutput::close() {
  Session& s = session();
  // The scripted close error applies to standard output alone; closing standard error reports 0.
  const int error = channel_ == OutputChannel::standard_output ? s.script.close_error : 0;
  s.run.calls.push_back(Call(Call::Kind::close, channel_, {}, error));
  return error;
}

bool input_is_output() { return session().script.same_file; }

// The view returned points into room, not into the local string, so it is valid only as long as
// the caller's buffer. Words that do not fit are cut: "no space" in a room of 4 becomes "no s".
std::string_view describe(int error, std::span<char> room) {
  const std::string words = tobrenzel_seam::words(error);
  const std::size_t size = std::min(words.size(), room.size());
  std::copy_n(words.data(), size, room.data());
  return {room.data(), size};
}

std::string_view describe_no_memory(std::span<char> room) { return describe(no_memory, room); }

// The exception unwinds through tobrenzel_main() to the handler in converse(); a noexcept function
// on that path would terminate the test program instead.
void end_interrupted() { throw Interrupted{}; }

} // namespace tobrenzel
