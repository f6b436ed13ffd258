// What the conversation must write, from its rules and not from its code:
// the one model of a transcript that the black-box tests, the seam's tables
// and the fuzzers hold the program to, with the texts of tests/texts.h.
#pragma once

#include "texts.h"

#include <string>
#include <string_view>

namespace tobrenzel_model {

inline constexpr std::string_view greeting = TOBRENZEL_GREETING;
inline constexpr std::string_view prompt = TOBRENZEL_PROMPT;
inline constexpr std::string_view reply_prefix = TOBRENZEL_REPLY_PREFIX;
inline constexpr std::string_view farewell = TOBRENZEL_FAREWELL;
inline constexpr std::string_view stop_command = TOBRENZEL_STOP_COMMAND;
// Why standard input is refused when it is the file that standard output
// writes to.
inline constexpr std::string_view same_file = TOBRENZEL_SAME_FILE;

// The model's line break, a line feed, as the POSIX programs write it; the
// black-box tests turn it into the target's (tests/target.h).
inline constexpr std::string_view line_break = TOBRENZEL_POSIX_LINE_BREAK;
inline constexpr std::string_view windows_line_break = TOBRENZEL_WINDOWS_LINE_BREAK;

// What the diagnostics of failures name: what could not be done.
inline constexpr std::string_view cannot_read = TOBRENZEL_CANNOT_READ;
inline constexpr std::string_view cannot_write = TOBRENZEL_CANNOT_WRITE;

// The diagnostic line that names a failure: what could not be done and why,
// with the model's line break.
inline std::string diagnostic(std::string_view what, std::string_view why) {
  return std::string(TOBRENZEL_PROGRAM_NAME TOBRENZEL_SEPARATOR) + std::string(what) +
         TOBRENZEL_SEPARATOR + std::string(why) + std::string(line_break);
}

// The greeting and the first prompt.
inline std::string opening() {
  return std::string(greeting) + std::string(line_break) + std::string(prompt);
}

// The reply to a line, and the prompt after it.
inline std::string reply(std::string_view line) {
  return std::string(reply_prefix) + std::string(line) + std::string(line_break) +
         std::string(prompt);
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
