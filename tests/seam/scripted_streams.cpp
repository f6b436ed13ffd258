// The scripted streams behind src/streams.h, and the driver that hands them
// to the conversation.

#include "scripted_streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <string_view>
#include <utility>

namespace tobrenzel_seam {
namespace {

using tobrenzel::Transfer;

// The state that the input and both output objects share by reference for one conversation, so it
// must outlive them, and the script must outlive it. In next_write, index 0 counts standard
// output's scripted writes and index 1 standard error's, so neither stream uses up the other's.
struct Session {
  const Script& script;
  Outcome run;
  std::size_t next_read = 0;
  std::size_t read_offset = 0; // of a scripted read only partly given out
  std::size_t next_write[2] = {0, 0};
  std::size_t asked = 0; // whether input is ready, since the last read
  // The conversation's input buffer, as it last told of it.
  const char* buffer = nullptr;
  std::size_t capacity = 0;
};

class ScriptedInput final : public tobrenzel::StandardInput {
public:
  explicit ScriptedInput(Session& session) : s_(session) {}
  Transfer read(char* buffer, std::size_t size) override;
  // Only records the count: the script's position stays, so the bytes given back are not handed
  // out again by a later read.
  void give_back(std::size_t count) override {
    Call call(Call::Kind::give_back);
    call.room = count;
    s_.run.calls.push_back(std::move(call));
  }
  // Counts the question even when the answer is no. A read only partly given out is still the next
  // one, so its flag holds for the remainder too.
  bool ready() override {
    ++s_.asked;
    return s_.next_read < s_.script.reads.size() && s_.script.reads[s_.next_read].ready;
  }
  // Has to be called before the first read, since read() judges its room by the address and
  // capacity kept here.
  void buffer_moved(const char* data, std::size_t capacity) override {
    s_.buffer = data;
    s_.capacity = capacity;
  }

private:
  Session& s_;
};

class ScriptedOutput final : public tobrenzel::StandardOutput {
public:
  ScriptedOutput(Session& session, OutputChannel channel) : s_(session), channel_(channel) {}
  Transfer write(const char* data, std::size_t size) override;
  int finish() override;

private:
  Session& s_;
  OutputChannel channel_;
};

Transfer ScriptedInput::read(char* buffer, std::size_t size) {
  Session& s = s_;
  Call call(Call::Kind::read);
  call.room = size;
  call.buffer = s.capacity;
  // Compared as addresses: the room must lie inside the buffer.
  const auto at = reinterpret_cast<std::uintptr_t>(buffer);
  const auto begin = reinterpret_cast<std::uintptr_t>(s.buffer);
  // The end may touch the buffer's end but not pass it: with a buffer of 64 bytes at 1000, room
  // for 24 at 1040 ends at 1064 and is inside, room for 25 is outside.
  call.outside = at < begin || at + size > begin + s.capacity;
  call.asked = std::exchange(s.asked, 0);
  Transfer done{Transfer::Outcome::ended};
  // The position does not move here, so each further read finds the end again, whereas a scripted
  // end is used up and a read after it goes on with the script.
  if (s.next_read == s.script.reads.size()) {
    call.ended = true;
  } else {
    const Read& read = s.script.reads[s.next_read];
    call.ready = read.ready;
    switch (read.kind) {
    case Read::Kind::bytes:
    case Read::Kind::packet: {
      // Ten scripted bytes read with room for 4 come out as 4, 4 and 2, the offset carrying over
      // between the calls.
      const std::size_t moved = std::min(size, read.bytes.size() - s.read_offset);
      std::memcpy(buffer, read.bytes.data() + s.read_offset, moved);
      call.bytes.assign(buffer, moved);
      call.ended = moved == 0;
      done = {moved == 0 ? Transfer::Outcome::ended : Transfer::Outcome::moved, moved};
      s.read_offset += moved;
      // A packet of 6 bytes read with room for 4 loses 2; moving the offset to the end makes the
      // step below go on to the next scripted read.
      if (read.kind == Read::Kind::packet) {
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

Transfer ScriptedOutput::write(const char* data, std::size_t size) {
  Session& s = s_;
  const OutputChannel channel = channel_;
  const bool error_stream = channel == OutputChannel::standard_error;
  const std::vector<Write>& writes = error_stream ? s.script.error_writes : s.script.writes;
  std::size_t& next = s.next_write[error_stream ? 1 : 0];
  // Taken from the script even if the call then fails for having no bytes; past the script's end
  // the default takes everything.
  const Write write = next < writes.size() ? writes[next++] : Write{};
  Call call(Call::Kind::write, channel);
  call.room = size;
  Transfer done{Transfer::Outcome::moved};
  if (write.error != 0 || size == 0) {
    call.error = done.error = write.error != 0 ? write.error : io_error;
    done.outcome = done.error == tobrenzel_seam::reader_gone || done.error == connection_reset
                       ? Transfer::Outcome::reader_gone
                       : Transfer::Outcome::failed;
  } else {
    // A write that succeeds moves at least one byte, so a scripted limit of 0 counts as 1; a limit
    // of 4 takes 4 of 10 bytes.
    done.size = std::min(size, std::max<std::size_t>(write.most, 1));
    call.bytes.assign(data, done.size);
    (error_stream ? s.run.err : s.run.out) += call.bytes;
  }
  call.outcome = done.outcome;
  s.run.calls.push_back(std::move(call));
  return done;
}

// Standard error has no scripted closing error and reports 0.
int ScriptedOutput::finish() {
  const int error = channel_ == OutputChannel::standard_output ? s_.script.close_error : 0;
  s_.run.calls.push_back(Call(Call::Kind::close, channel_, {}, error));
  return error;
}

} // namespace

Outcome converse(const Script& script) {
  Session here{script, {}};
  here.run.calls.reserve(64);
  ScriptedInput in(here);
  ScriptedOutput out(here, OutputChannel::standard_output);
  ScriptedOutput err(here, OutputChannel::standard_error);
  const int status = tobrenzel::converse(in, out, err);
  here.run.status = status == tobrenzel::interrupted ? "interrupted" : "exit " + std::to_string(status);
  // A member of a local is not moved implicitly on return, so without the move the whole record
  // would be copied.
  return std::move(here.run);
}

std::string words(int error) { return std::strerror(error); }

// Fields at their defaults are left out, so a write of 6 bytes refused with error 32 prints as:
// write "" room 6 reader gone error 32. The asked count and the outside flag are not printed.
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
  case Call::Kind::give_back:
    os << "give back";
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
  if (call.ready)
    os << " ready";
  return os;
}

} // namespace tobrenzel_seam
