// What the conversation must write, from its rules and not from its code:
// the one model of a transcript that the black-box tests, the seam's tables
// and the fuzzers hold the program to.
#pragma once

#include <string>
#include <string_view>

namespace tobrenzel_model {

inline constexpr std::string_view greeting = "You are now talking to Tobrenzel!";
inline constexpr std::string_view prompt = "Send a message: ";
inline constexpr std::string_view reply_prefix = "Tobrenzel: ";
inline constexpr std::string_view farewell = "You have stopped talking to Tobrenzel.";
inline constexpr std::string_view stop_command = "!stop";
// Why standard input is refused when it is the file that standard output
// writes to.
inline constexpr std::string_view same_file = "input file is output file";

// What the diagnostics of failures name: what could not be done.
inline constexpr std::string_view cannot_read = "cannot read standard input";
inline constexpr std::string_view cannot_write = "cannot write standard output";

// The diagnostic line that names a failure: what could not be done and why,
// with an LF line break.
inline std::string diagnostic(std::string_view what, std::string_view why) {
  return "tobrenzel: " + std::string(what) + ": " + std::string(why) + "\n";
}

// The greeting and the first prompt.
inline std::string opening() { return std::string(greeting) + "\n" + std::string(prompt); }

// The reply to a line, and the prompt after it.
inline std::string reply(std::string_view line) {
  return std::string(reply_prefix) + std::string(line) + "\n" + std::string(prompt);
}

// What the conversation writes for input, with LF line breaks. When ended,
// all of the input has come and the transcript ends with the farewell;
// otherwise it is what must be out while the conversation waits for more: a
// reply for every line already finished, and no more. A line ends at a line
// feed, and a carriage return directly before it belongs to the line break;
// any other byte is kept. stopped tells whether the input held the stop
// command, after which nothing more is read and the farewell follows.
std::string transcript(std::string_view input, bool ended, bool* stopped = nullptr);

} // namespace tobrenzel_model
