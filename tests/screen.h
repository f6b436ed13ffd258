// A program on the screen of a real terminal emulator, as a person sees it:
// tmux runs it in a pane of its own server, types keys into it and reads
// the screen back.
#pragma once

#include "process.h"
#include "transcript.h"

#include <string>
#include <string_view>
#include <vector>

namespace tobrenzel_test {

// The prompt as a screen shows it, without the blanks at the end of its
// line, which the screen's text leaves out.
inline constexpr std::string_view prompt_on_screen =
    tobrenzel_model::prompt.substr(0, tobrenzel_model::prompt.find_last_not_of(' ') + 1);

class Screen {
public:
  // Starts argv in a new pane, through a shell that shows "[exit N]" on a
  // line of its own when it ends. With signal_keys off, the terminal hands
  // Ctrl-C and Ctrl-Z to the program as keys instead of signals.
  Screen(const std::vector<std::string>& argv, bool signal_keys);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  ~Screen();

  // Types keys: tmux key names such as Enter or C-d, or text, which is
  // waited for on the screen.
  bool type(const std::vector<std::string>& keys);
  // The screen's lines, without blanks at their ends or the empty lines at
  // the bottom.
  std::string text();
  // Waits until the screen shows text count times, or time runs out.
  bool await(std::string_view text, std::size_t count);

private:
  // Ends the server and removes its socket. Should the test process end
  // first, a watchdog does so all the same, ending the program in it.
  void stop();
  std::vector<std::string> tmux(std::vector<std::string> args) const;
  std::string socket_;
  int watchdog_ = -1; // closed, the watchdog ends the server
};

} // namespace tobrenzel_test
