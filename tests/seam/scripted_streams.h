// Scripted standard streams: a third implementation of src/streams.h, for
// tests only. A script says what each read returns and what each write
// takes, and every call is recorded, so that a test can hand the very
// conversation of src/main.cpp streams with any read boundaries and any
// failures, exactly and without waiting, and look at what it did in what
// order.
#pragma once

#include "../../src/streams.h"

#include <cstddef>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tobrenzel_seam {

using tobrenzel::OutputChannel;

// The scripted platform's error codes, which are the host's errno values;
// describe() gives their words. A
// write that fails with reader_gone or connection_reset finds that nobody
// reads the output any more.
enum Error : int {
  io_error = 5,
  no_memory = 12,
  no_space = 28,
  reader_gone = 32,
  connection_reset = 104
};

// What one read returns. Bytes are given out to as many reads as it takes;
// a packet goes to one read whole, or, as a pipe in packet mode and a
// message socket do, the read takes as much as its room holds and the rest
// of the packet is lost. Whether the platform says that input is ready
// before each read that takes from it: not, unless the script says so, so
// that every read is one that may wait and must find all output written.
struct Read {
  enum class Kind { bytes, packet, end, error, interrupt };
  Kind kind = Kind::end;
  std::string bytes;
  int error = 0;
  bool ready = false;
};

inline Read bytes(std::string text) { return {Read::Kind::bytes, std::move(text), 0}; }
inline Read packet(std::string text) { return {Read::Kind::packet, std::move(text), 0}; }
inline Read end_of_input() { return {}; }
inline Read read_error(int error) { return {Read::Kind::error, {}, error}; }
inline Read interrupt() { return {Read::Kind::interrupt, {}, 0}; }
// The same read, said to be ready.
inline Read ready(Read read) {
  read.ready = true;
  return read;
}

// What one write takes: at most this many bytes, or nothing but an error.
// At the interface a write waits until it can move a byte, as the platforms'
// writes do for a full pipe, so "would block" shows only as a short write.
struct Write {
  std::size_t most = std::numeric_limits<std::size_t>::max();
  int error = 0;
};

inline Write all() { return {}; }
inline Write part(std::size_t most) { return {most, 0}; }
inline Write fails(int error) { return {0, error}; }

struct Script {
  Script(std::vector<Read> reads_ = {}, std::vector<Write> writes_ = {},
         std::vector<Write> error_writes_ = {}, int close_error_ = 0)
      : reads(std::move(reads_)), writes(std::move(writes_)),
        error_writes(std::move(error_writes_)), close_error(close_error_) {}

  // In order; once they run out, the input has ended, and is not ready.
  std::vector<Read> reads;
  // Standard output's writes, in order; once they run out, each takes all.
  std::vector<Write> writes;
  // Standard error's writes, likewise.
  std::vector<Write> error_writes;
  // What finishing standard output reports.
  int close_error;
};

// One call that the conversation made, as the streams saw it.
struct Call {
  enum class Kind { read, write, close, give_back };
  explicit Call(Kind kind_, OutputChannel channel_ = OutputChannel::standard_output,
                std::string bytes_ = {}, int error_ = 0)
      : kind(kind_), channel(channel_), bytes(std::move(bytes_)), error(error_) {}

  Kind kind;
  OutputChannel channel = OutputChannel::standard_output; // of a write or close
  std::string bytes;                                      // read, or taken by a write
  int error = 0;
  bool interrupted = false;
  bool ended = false; // a read that found the end of input
  // Of a read: whether the platform would have said that input is ready,
  // and how often the conversation asked since the read before.
  bool ready = false;
  std::size_t asked = 0;
  // What the transfer reported (of a read or write).
  tobrenzel::Transfer::Outcome outcome = tobrenzel::Transfer::Outcome::moved;
  std::size_t room = 0; // that a read offered, that a write was given, or given back
  std::size_t lost = 0; // bytes of a packet that a read had no room for
  // Of a read: the size of the conversation's input buffer, the only memory
  // that grows with what it reads, as the conversation last told of it;
  // and whether the room offered ran outside that buffer.
  std::size_t buffer = 0;
  bool outside = false;
};

// What a conversation did.
struct Outcome {
  std::vector<Call> calls;
  std::string out; // what standard output took
  std::string err; // what standard error took
  // "exit N", or "interrupted" when it ended through end_interrupted().
  std::string status;
};

// The system's words for an error code, as describe() gives them.
std::string words(int error);

// Hands the conversation of src/main.cpp streams that follow the script.
Outcome converse(const Script& script);

std::ostream& operator<<(std::ostream& os, const Call& call);

} // namespace tobrenzel_seam
