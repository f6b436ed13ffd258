/*
 * Replays the conversation's rules over an input, taking one line at a time from its front, and
 * gathers the output in one string.
 */
#include "transcript.h"

namespace tobrenzel_model {

std::string transcript(std::string_view input, bool ended, bool* stopped) {
  std::string out;
  out.reserve(2 * input.size() + 128);
  out.append(greeting).append(line_break).append(prompt);
  if (stopped != nullptr)
    *stopped = false;
  for (;;) {
    const std::size_t lf = input.find('\n');
    // Once ended, a last "hi" without a line feed is still answered, but nothing after "hi\n" is
    // no line.
    if (lf == std::string_view::npos && (!ended || input.empty()))
      break;
    std::string_view line = input.substr(0, lf);
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line == stop_command) {
      if (stopped != nullptr)
        *stopped = true;
      // The stop command brings the farewell even when the caller passed false.
      ended = true;
      break;
    }
    out.append(reply_prefix).append(line).append(line_break).append(prompt);
  }
  if (ended)
    out += farewell;
  return out;
}

} // namespace tobrenzel_model
