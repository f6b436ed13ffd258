// The conversation on a terminal: a pseudo-terminal that the test types
// into, and a terminal emulator's screen (tmux), as a person sees it.

#include "screen.h"
#include "target.h"

#include <fcntl.h>

namespace tobrenzel_test {
namespace {

namespace model = tobrenzel_model;

// The conversation so far after each of these lines was typed at its
// prompt, with Enter, and answered: the greeting, and each line's echo and
// reply after its prompt, with the model's line breaks.
std::string answered(const std::vector<std::string>& lines) {
  std::string text = model::opening();
  for (const std::string& line : lines)
    text += line + std::string(model::line_break) + model::reply(line);
  return text;
}

// The stop command typed at the prompt, with Enter, and the farewell.
const std::string stopped =
    std::string(model::stop_command) + std::string(model::line_break) + std::string(farewell);

// On a terminal the person's typing is echoed, Enter sends CR and the
// terminal turns each line break into CR LF.
class Terminal : public ::testing::Test {
protected:
  // Text with its line breaks as the terminal shows them.
  static std::string shown(std::string_view text) {
    std::string result;
    for (const char c : text) {
      if (c == model::line_break.front())
        result += '\r';
      result += c;
    }
    return result;
  }

  void SetUp() override { SKIP_ON_WINDOWS("needs a POSIX pseudo-terminal"); }

  // Waits for the screen to show expected so far, then types keys.
  void type_after(Child& child, const std::string& expected, std::string_view keys) {
    expect_output_while_waiting(child, expected);
    ASSERT_TRUE(child.send(keys));
  }

  // The five-line conversation, on a terminal opened with these flags.
  void converse(int flags) {
    Child child = Child::on_terminal(target().command, flags);
    const std::string screen = shown(answered({"hello"}) + stopped);
    type_after(child, shown(model::opening()), "hello\r");
    type_after(child, shown(answered({"hello"})), "!stop\r");
    EXPECT_EQ(child.finish(), ended(screen));
  }
};

// A terminal that another program left non-blocking is waited on.
TEST_F(Terminal, NonBlockingTerminalIsWaitedOn) { converse(O_NONBLOCK); }

// A terminal keeps a typed line of up to 4,095 bytes, the Linux terminal's
// limit, and hands it over whole at Enter (what is typed beyond it shows,
// but never arrives): the program answers all of it, as a program that read
// lines into a buffer of 4 KiB would not.
TEST_F(Terminal, LongestTypedLineIsAnsweredWhole) {
  Child child = Child::on_terminal(target().command);
  const std::string line(4095, 'l');
  type_after(child, shown(model::opening()), line + "\r");
  type_after(child, shown(answered({line})), "!stop\r");
  EXPECT_EQ(child.finish(), ended(shown(answered({line}) + stopped)));
}

// Ctrl-D after some typing hands over the line so far; a second one ends
// the input, and that line is the last message.
TEST_F(Terminal, CtrlDTwiceAfterTypingEndsWithThatMessage) {
  Child child = Child::on_terminal(target().command);
  type_after(child, shown(model::opening()), "bye\x04");
  type_after(child, shown(model::opening() + "bye"), "\x04");
  EXPECT_EQ(child.finish(),
            ended(shown(model::opening() + "bye" + model::reply("bye") + std::string(farewell))));
}

// A person at a terminal emulator: what they type at each prompt, and the
// screen they see in the end, with the shell's report of the exit status.
// Windows keeps its console's own keys: Ctrl-Z then Enter ends the input.
struct Session {
  std::string name;
  std::vector<std::vector<std::string>> keys; // typed at each prompt in turn
  std::string screen;
  std::vector<std::vector<std::string>> windows_keys = {}; // where they differ
  std::string windows_screen = {};
};

void PrintTo(const Session& c, std::ostream* os) { *os << c.name; }

class OnScreen : public ::testing::TestWithParam<Session> {};

TEST_P(OnScreen, ShowsWhatThePersonExpects) {
  const Session& session = GetParam();
  const bool windows = target().windows;
  const auto& keys = windows && !session.windows_keys.empty() ? session.windows_keys : session.keys;
  const std::string& screen =
      windows && !session.windows_screen.empty() ? session.windows_screen : session.screen;
  // Wine's console takes Ctrl-C and Ctrl-Z as keys only when the terminal
  // does not turn them into signals.
  Screen pane(target().command, !windows);
  for (std::size_t turn = 0; turn < keys.size(); ++turn) {
    ASSERT_TRUE(pane.await(prompt_on_screen, turn + 1)) << pane.text();
    ASSERT_TRUE(pane.type(keys[turn]));
  }
  ASSERT_TRUE(pane.await("[exit ", 1)) << pane.text();
  EXPECT_EQ(pane.text(), screen);
}

// The shell's report of the exit status, on a line of its own.
std::string exit_report(int status) { return "\n[exit " + std::to_string(status) + "]"; }

const Session sessions[] = {
    Session{"FiveLines",
            {{"hello", "Enter"}, {"!stop", "Enter"}},
            answered({"hello"}) + stopped + exit_report(0)},
    Session{"TextInSeveralScripts",
            {{scripts, "Enter"}, {"!stop", "Enter"}},
            answered({scripts}) + stopped + exit_report(0)},
    Session{"EndOfInputKeySaysGoodbye",
            {{"hi", "Enter"}, {"C-d"}},
            answered({"hi"}) + std::string(farewell) + exit_report(0),
            {{"hi", "Enter"}, {"C-z", "Enter"}},
            answered({"hi"}) + "^Z\n" + std::string(farewell) + exit_report(0)},
    // An interrupt is no goodbye: the status says so (SIGINT on Linux, the
    // low byte of STATUS_CONTROL_C_EXIT under Wine), and the half-typed
    // line is not a message.
    Session{"InterruptIsNoGoodbye",
            {{"hi", "Enter"}, {"half", "C-c"}},
            answered({"hi"}) + "half^C" + exit_report(130),
            {},
            answered({"hi"}) + "half" + exit_report(58)},
};

INSTANTIATE_TEST_SUITE_P(Terminal, OnScreen, ::testing::ValuesIn(sessions),
                         [](const auto& test) { return test.param.name; });

// Lines as a terminal emulator of this width shows them, one column for
// every character.
std::string wrapped(std::string_view text, std::size_t width) {
  std::string result;
  std::size_t column = 0;
  for (char c : text) {
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (c == '\n') {
      column = 0;
    } else if (starts_character && column++ == width) {
      result += '\n';
      column = 1;
    }
    result += c;
  }
  return result;
}

// Text from a file, shown on the screen: the Windows program converts it
// for the console, and must neither lose nor split a character.
struct Shown {
  std::string name;
  std::string input;
  std::string screen;
};

void PrintTo(const Shown& c, std::ostream* os) { *os << c.name; }

class ShownOnScreen : public ::testing::TestWithParam<Shown> {};

TEST_P(ShownOnScreen, AsItWasWritten) {
  const Shown& shown = GetParam();
  TempFile file(shown.name + ".txt");
  ASSERT_TRUE(file.append(shown.input));
  std::vector<std::string> command = {"sh", "-c", "exec \"$@\" <\"$0\"", file.path()};
  command.insert(command.end(), target().command.begin(), target().command.end());
  Screen pane(command, true);
  ASSERT_TRUE(pane.await("[exit ", 1)) << pane.text();
  EXPECT_EQ(pane.text(), shown.screen);
}

const Shown texts[] = {
    // The bytes of each character are 2, and the console is written in
    // pieces of 4 KiB: one piece ends inside a character.
    Shown{"CharacterAtTheEndOfAConsoleWrite", many("é", 2100) + "\n!stop\n",
          wrapped(model::opening() + model::reply(many("é", 2100)) + std::string(farewell) +
                      exit_report(0),
                  120)},
};

INSTANTIATE_TEST_SUITE_P(Terminal, ShownOnScreen, ::testing::ValuesIn(texts),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace tobrenzel_test
