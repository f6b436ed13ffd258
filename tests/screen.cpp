#include "screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace tobrenzel_test {

namespace {

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

} // namespace

Screen::Screen(const std::vector<std::string>& argv, bool signal_keys) {
  static std::atomic<int> made = 0;
  socket_ = ::testing::TempDir() + "tobrenzel-tmux-" + std::to_string(getpid()) + "-" +
            std::to_string(made++);
  // The shell outlives an interrupt of the program, so that its status
  // shows; a trap, unlike an ignored signal, is not inherited.
  std::string script = "trap : INT; ";
  if (!signal_keys)
    script += "stty -isig; ";
  script += "\"$@\"; printf '\\n[exit %d]\\n' \"$?\"; exec sleep 600";
  std::vector<std::string> args = {"new-session", "-d", "-x", "120",  "-y", "40",
                                   "--",          "sh", "-c", script, "sh"};
  args.insert(args.end(), argv.begin(), argv.end());
  const Result started = run(tmux(args), "");
  if (started.status != "exit 0") {
    stop();
    throw std::runtime_error("cannot start tmux: " + started.err);
  }
}

Screen::~Screen() { stop(); }

// The server leaves its socket behind when it ends.
void Screen::stop() {
  run(tmux({"kill-server"}), "");
  std::remove(socket_.c_str());
}

// Text typed shows on the screen before the next key goes, so that no key
// can overtake the echo of the text before it.
bool Screen::type(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const bool text = key != "Enter" && !key.starts_with("C-");
    const std::size_t seen = text ? occurrences(this->text(), key) : 0;
    if (run(tmux({"send-keys", "--", key}), "").status != "exit 0")
      return false;
    if (text && !await(key, seen + 1))
      return false;
  }
  return true;
}

std::string Screen::text() {
  const std::string screen = run(tmux({"capture-pane", "-p"}), "").out;
  std::string text;
  std::size_t blank_lines = 0;
  for (std::size_t at = 0; at < screen.size();) {
    std::size_t end = screen.find('\n', at);
    if (end == std::string::npos)
      end = screen.size();
    std::string_view line(screen.data() + at, end - at);
    while (!line.empty() && line.back() == ' ')
      line.remove_suffix(1);
    if (line.empty()) {
      ++blank_lines;
    } else {
      text.append(text.empty() ? 0 : blank_lines + 1, '\n');
      text.append(line);
      blank_lines = 0;
    }
    at = end + 1;
  }
  return text;
}

bool Screen::await(std::string_view part, std::size_t count) {
  const auto deadline = Clock::now() + patience;
  while (occurrences(text(), part) < count) {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Every tmux command of this screen goes to its own server, in a UTF-8
// locale so that text beyond ASCII is typed and read back as it is.
std::vector<std::string> Screen::tmux(std::vector<std::string> args) const {
  std::vector<std::string> command = {
      "env", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "tmux", "-u", "-f", "/dev/null", "-S", socket_};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

} // namespace tobrenzel_test
