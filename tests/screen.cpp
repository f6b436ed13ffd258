#include "screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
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

// Starts a process, no child of the test's and in a session of its own, so
// that nothing that ends the test process or its group ends it too, which
// waits until every end of the pipe whose read end it holds is closed, then
// runs argv. The test holds the only other end, which closes when the test
// process ends, however it ends. The descriptor of that end.
int watch_test_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
  const pid_t pid = fork();
  if (pid == -1)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (setsid() != -1 && fork() == 0) {
      const int null = open("/dev/null", O_RDWR);
      char byte;
      if (dup2(ends[0], 0) == 0 && dup2(null, 1) == 1 && dup2(null, 2) == 2 &&
          close_range(3, ~0U, 0) == 0) {
        while (read(0, &byte, 1) != 0 && errno == EINTR)
          ;
        execvp(args[0], args.data());
      }
    }
    _exit(0);
  }
  close(ends[0]);
  waitpid(pid, nullptr, 0);
  return ends[1];
}

} // namespace

Screen::Screen(const std::vector<std::string>& argv, bool signal_keys) {
  static std::atomic<int> made = 0;
  socket_ = ::testing::TempDir() + "tobrenzel-tmux-" + std::to_string(getpid()) + "-" +
            std::to_string(made++);
  // The server is no child of the test's: should the test end before it
  // ends the server, a timeout of the test among its ways, the watchdog
  // does, and removes the socket that the server leaves behind.
  std::vector<std::string> watchdog = {"sh", "-c", "\"$@\"; exec rm -f -- \"$0\"", socket_};
  const std::vector<std::string> kill_server = tmux({"kill-server"});
  watchdog.insert(watchdog.end(), kill_server.begin(), kill_server.end());
  watchdog_ = watch_test_process(watchdog);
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
  if (watchdog_ >= 0)
    close(watchdog_);
  watchdog_ = -1;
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
