#include "model.h"

#include "../../src/block.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <vector>

namespace tobrenzel_seam {

std::string diagnostic(std::string_view what, int error) { return diagnostic(what, words(error)); }

namespace {

using TransferOutcome = tobrenzel::Transfer::Outcome;

// The largest packet that no read may cut, and the most that a write may be
// given, since a message socket refuses more: a block of the conversation
// as this test program builds it, 64 KiB as in the program, the largest
// packet a pipe in packet mode delivers.
constexpr std::size_t block = tobrenzel::block_size;

// Checks what standard error took against the diagnostics expected.
void check_diagnostics(const Outcome& run, const std::vector<std::string>& err,
                       std::ostringstream& fault) {
  // Each diagnostic is written whole, then closed; only a failed write of
  // standard error may cut one short.
  std::vector<std::string> lines(1);
  bool cut = false;
  for (const Call& call : run.calls) {
    if (call.channel != OutputChannel::standard_error)
      continue;
    if (call.kind == Call::Kind::close) {
      const std::size_t at = lines.size() - 1;
      if (at >= err.size() || (cut ? err[at].compare(0, lines.back().size(), lines.back()) != 0
                                   : lines.back() != err[at]))
        fault << "diagnostic " << std::quoted(lines.back()) << " unexpected\n";
      lines.emplace_back();
      cut = false;
    } else {
      if (cut)
        fault << "standard error written after a failed write\n";
      lines.back() += call.bytes;
      cut = call.error != 0;
    }
  }
  if (lines.size() != err.size() + 1 || !lines.back().empty()) {
    std::string expected_err;
    for (const std::string& line : err)
      expected_err += line;
    fault << "standard error " << std::quoted(run.err) << ", expected " << std::quoted(expected_err)
          << "\n";
  }
}

} // namespace

std::string check(const Script& script, const Outcome& run) {
  // One stream for each thread, emptied for each check: the exhaustive
  // table checks millions of runs, and a stream's construction costs more
  // than a short run.
  thread_local std::ostringstream fault;
  fault.str({});
  fault.clear();
  std::string input;              // all that the reads gave
  std::string out;                // what standard output took so far
  std::string so_far = opening(); // what it must have written before the next read
  std::size_t answered = 0;       // bytes of input in finished lines
  std::size_t longest = 0;        // bytes of the longest line so far, its line break included
  int write_error = 0;            // of standard output's first failed write
  bool gone = false;              // that write found nobody reading the output
  std::size_t reads = 0;          // made
  bool closed = false;
  enum class Ending { open, ended, stopped, failed, interrupted } ending = Ending::open;
  int read_error = 0;
  std::size_t given_back = 0; // times the input was handed back what it was not used for
  std::size_t index = 0;
  for (const Call& call : run.calls) {
    const bool is_out = call.channel == OutputChannel::standard_output;
    if (call.kind == Call::Kind::read) {
      if (ending != Ending::open || closed)
        fault << "call " << index << ": a read after the conversation ended\n";
      if (gone)
        fault << "call " << index << ": a read after nobody reads the output\n";
      if (call.lost > 0 && call.bytes.size() + call.lost <= block)
        fault << "call " << index << ": a read with room for " << call.room << " bytes lost "
              << call.lost << " of a packet of " << call.bytes.size() + call.lost << "\n";
      // A read that may wait finds every pending byte written, so that the
      // person or program at the other end sees the prompt; one that finds
      // input ready may find no more than an output buffer of a block held
      // back.
      if (call.asked > 1)
        fault << "call " << index << ": asked " << call.asked
              << " times whether input is ready before one read\n";
      if (write_error == 0 && !call.ready && out != so_far)
        fault << "call " << index << ": before the read, which may wait, the output was "
              << std::quoted(out) << ", not the transcript so far " << std::quoted(so_far) << "\n";
      if (write_error == 0 && so_far.size() > out.size() + block)
        fault << "call " << index << ": " << so_far.size() - out.size()
              << " bytes held back before a read, more than a block\n";
      // The input buffer holds the unfinished line and room for a block; it
      // doubles when that is too little, so it is never larger than twice
      // the longest line so far and a block. One that grew while it held
      // lines already answered would grow with the input.
      longest = std::max(longest, input.size() - answered);
      if (call.outside)
        fault << "call " << index << ": a read's room of " << call.room
              << " bytes does not lie within the input buffer of " << call.buffer << "\n";
      if (call.buffer > 2 * (longest + block))
        fault << "call " << index << ": an input buffer of " << call.buffer
              << " bytes for lines of at most " << longest << "\n";
      ++reads;
      input += call.bytes;
      // The replies to the lines that this read finished.
      bool stopped = false;
      for (std::size_t lf; !stopped && (lf = input.find('\n', answered)) != std::string::npos;) {
        longest = std::max(longest, lf + 1 - answered);
        std::string_view line = std::string_view(input).substr(answered, lf - answered);
        if (!line.empty() && line.back() == '\r')
          line.remove_suffix(1);
        stopped = line == stop_command;
        if (!stopped)
          so_far.append(reply_prefix).append(line).append("\n").append(prompt);
        answered = lf + 1;
      }
      if (call.interrupted)
        ending = Ending::interrupted;
      else if (call.error != 0)
        ending = Ending::failed, read_error = call.error;
      else if (call.ended)
        ending = Ending::ended;
      else if (stopped)
        ending = Ending::stopped;
    } else if (call.kind == Call::Kind::write && is_out) {
      if (closed)
        fault << "call " << index << ": a write after the close\n";
      if (write_error != 0)
        fault << "call " << index << ": a write after a failed one\n";
      if (call.room > block)
        fault << "call " << index << ": a write of " << call.room << " bytes, more than a block\n";
      if (call.outcome != TransferOutcome::moved && write_error == 0) {
        write_error = call.error;
        gone = call.outcome == TransferOutcome::reader_gone;
      }
      out += call.bytes;
    } else if (call.kind == Call::Kind::give_back) {
      // What came after the stop line goes back to the input, once; at
      // the end of input nothing is left.
      if (ending != Ending::stopped)
        fault << "call " << index << ": input given back with no stop line read\n";
      else if (call.room != input.size() - answered)
        fault << "call " << index << ": " << call.room << " bytes given back, not the "
              << input.size() - answered << " after the stop line\n";
      ++given_back;
    } else if (call.kind == Call::Kind::close && is_out) {
      if (closed)
        fault << "call " << index << ": standard output closed twice\n";
      closed = true;
    }
    ++index;
  }
  const std::size_t to_give_back = ending == Ending::stopped && input.size() > answered ? 1 : 0;
  if (given_back != to_give_back)
    fault << "the input after the stop line was given back " << given_back << " times, not "
          << to_give_back << "\n";
  const bool abandoned = ending == Ending::open && gone;
  if (ending == Ending::open && !abandoned)
    fault << "the conversation ended with no reason to, after " << reads << " reads\n";

  const bool finished = ending == Ending::ended || ending == Ending::stopped;
  const std::string expected = transcript(input, finished);
  if (write_error == 0 && !abandoned) {
    if (run.out != expected)
      fault << "output " << std::quoted(run.out) << ", expected " << std::quoted(expected) << "\n";
  } else if (expected.compare(0, run.out.size(), run.out) != 0) {
    fault << "output " << std::quoted(run.out) << " is not a beginning of " << std::quoted(expected)
          << "\n";
  }

  std::vector<std::string> err;
  std::string status = "exit 0";
  if (ending == Ending::interrupted) {
    // The program ends at once, as an interrupted program does.
    status = "interrupted";
    if (closed)
      fault << "an interrupted conversation finished its output\n";
  } else {
    if (!closed)
      fault << "standard output was never finished\n";
    // Each failure is told once, in the order in which they happened: a
    // failed write comes before the failed read that follows it, and so
    // does one of the replies still pending at the read, which answer the
    // lines before it; the close, which may report a write failed, comes
    // after both.
    if (write_error != 0)
      err.push_back(diagnostic(cannot_write, write_error));
    if (ending == Ending::failed)
      err.push_back(diagnostic(cannot_read, read_error));
    if (write_error == 0 && script.close_error != 0)
      err.push_back(diagnostic(cannot_write, script.close_error));
    if (!err.empty())
      status = "exit 1";
    if (abandoned)
      status = "exit 1";
  }
  check_diagnostics(run, err, fault);
  if (run.status != status)
    fault << "status " << run.status << ", expected " << status << "\n";
  return fault.str();
}

} // namespace tobrenzel_seam
