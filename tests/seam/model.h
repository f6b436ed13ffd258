// What the conversation must do, written from its rules and not from its
// code: the transcript for an input, and a check of a whole run over a
// script, which the table tests, the exhaustive table and the fuzzer use.
#pragma once

#include "scripted_streams.h"

#include <string>
#include <string_view>

namespace tobrenzel_seam {

inline constexpr std::string_view greeting = "You are now talking to Tobrenzel!";
inline constexpr std::string_view prompt = "Send a message: ";
inline constexpr std::string_view reply_prefix = "Tobrenzel: ";
inline constexpr std::string_view farewell = "You have stopped talking to Tobrenzel.";
inline constexpr std::string_view stop_command = "!stop";

// The greeting and the first prompt.
inline std::string opening() { return std::string(greeting) + "\n" + std::string(prompt); }

// The reply to a line, and the prompt after it.
inline std::string reply(std::string_view line) {
  return std::string(reply_prefix) + std::string(line) + "\n" + std::string(prompt);
}

// What the conversation writes for input. When ended, all of the input has
// come and the transcript ends with the farewell; otherwise it is what must
// be out while the conversation waits for more: a reply for every line
// already finished, and no more. A line ends at a line feed, and a carriage
// return directly before it belongs to the line break; any other byte is
// kept. stopped tells whether the input held the stop command, after which
// nothing more is read and the farewell follows.
std::string transcript(std::string_view input, bool ended, bool* stopped = nullptr);

// The diagnostic line for a failure, and the scripted platform's words for
// an error.
std::string diagnostic(std::string_view what, int error);

// Checks a run of the conversation over script against the rules; empty
// when it keeps them, else what it broke. Which writes fail is in the
// script, but which write the conversation makes when is its own affair,
// within the rules: every pending byte is out before each read, so that
// the output before a read is the transcript so far; after the first failed
// write nothing more is written, so that the output is a clean beginning of
// the transcript; once nobody reads the output, nothing more is read; and
// the exit status and the diagnostics tell of every failure, in order.
std::string check(const Script& script, const Outcome& run);

} // namespace tobrenzel_seam
