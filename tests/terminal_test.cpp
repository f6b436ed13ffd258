// The conversation on a terminal: a pseudo-terminal that the test types
// into, and a terminal emulator's screen (tmux), as a person sees it.

#include "screen.h"
#include "target.h"

#include <fcntl.h>

namespace tobrenzel_test {
namespace {

// On a terminal the person's typing is echoed, Enter sends CR and the
// terminal turns each line break into CR LF.
class Terminal : public ::testing::Test {
protected:
  void SetUp() override { SKIP_ON_WINDOWS("needs a POSIX pseudo-terminal"); }

  // Waits for the screen to show expected so far, then types keys.
  void type_after(Child& child, const std::string& expected, std::string_view keys) {
    expect_output_while_waiting(child, expected);
    ASSERT_TRUE(child.send(keys));
  }

  // The five-line conversation, on a terminal opened with these flags.
  void converse(int flags) {
    Child child = Child::on_terminal(target().command, flags);
    const std::string screen = "You are now talking to Tobrenzel!\r\n"
                               "Send a message: hello\r\n"
                               "Tobrenzel: hello\r\n"
                               "Send a message: !stop\r\n"
                               "You have stopped talking to Tobrenzel.";
    type_after(child, screen.substr(0, screen.find("hello")), "hello\r");
    type_after(child, screen.substr(0, screen.find("!stop")), "!stop\r");
    EXPECT_EQ(child.finish(), ended(screen));
  }
};

TEST_F(Terminal, ConversationShowsFiveLines) { converse(0); }

// A terminal that another program left non-blocking is waited on.
TEST_F(Terminal, NonBlockingTerminalIsWaitedOn) { converse(O_NONBLOCK); }

TEST_F(Terminal, CtrlDAtPromptSaysGoodbye) {
  Child child = Child::on_terminal(target().command);
  type_after(child, "You are now talking to Tobrenzel!\r\nSend a message: ", "\x04");
  EXPECT_EQ(child.finish(), ended("You are now talking to Tobrenzel!\r\nSend a message: "
                                  "You have stopped talking to Tobrenzel."));
}

// Ctrl-D after some typing hands over the line so far; a second one ends
// the input, and that line is the last message.
TEST_F(Terminal, CtrlDTwiceAfterTypingEndsWithThatMessage) {
  Child child = Child::on_terminal(target().command);
  type_after(child, "You are now talking to Tobrenzel!\r\nSend a message: ", "bye\x04");
  type_after(child, "You are now talking to Tobrenzel!\r\nSend a message: bye", "\x04");
  EXPECT_EQ(child.finish(), ended("You are now talking to Tobrenzel!\r\nSend a message: bye"
                                  "Tobrenzel: bye\r\nSend a message: "
                                  "You have stopped talking to Tobrenzel."));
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
    ASSERT_TRUE(pane.await("Send a message:", turn + 1)) << pane.text();
    ASSERT_TRUE(pane.type(keys[turn]));
  }
  ASSERT_TRUE(pane.await("[exit ", 1)) << pane.text();
  EXPECT_EQ(pane.text(), screen);
}

const Session sessions[] = {
    Session{"FiveLines",
            {{"hello", "Enter"}, {"!stop", "Enter"}},
            "You are now talking to Tobrenzel!\n"
            "Send a message: hello\n"
            "Tobrenzel: hello\n"
            "Send a message: !stop\n"
            "You have stopped talking to Tobrenzel.\n"
            "[exit 0]"},
    Session{"TextInSeveralScripts",
            {{scripts, "Enter"}, {"!stop", "Enter"}},
            "You are now talking to Tobrenzel!\n"
            "Send a message: " +
                scripts +
                "\n"
                "Tobrenzel: " +
                scripts +
                "\n"
                "Send a message: !stop\n"
                "You have stopped talking to Tobrenzel.\n"
                "[exit 0]"},
    Session{"EndOfInputKeySaysGoodbye",
            {{"hi", "Enter"}, {"C-d"}},
            "You are now talking to Tobrenzel!\n"
            "Send a message: hi\n"
            "Tobrenzel: hi\n"
            "Send a message: You have stopped talking to Tobrenzel.\n"
            "[exit 0]",
            {{"hi", "Enter"}, {"C-z", "Enter"}},
            "You are now talking to Tobrenzel!\n"
            "Send a message: hi\n"
            "Tobrenzel: hi\n"
            "Send a message: ^Z\n"
            "You have stopped talking to Tobrenzel.\n"
            "[exit 0]"},
    // An interrupt is no goodbye: the status says so (SIGINT on Linux, the
    // low byte of STATUS_CONTROL_C_EXIT under Wine), and the half-typed
    // line is not a message.
    Session{"InterruptIsNoGoodbye",
            {{"hi", "Enter"}, {"half", "C-c"}},
            "You are now talking to Tobrenzel!\n"
            "Send a message: hi\n"
            "Tobrenzel: hi\n"
            "Send a message: half^C\n"
            "[exit 130]",
            {},
            "You are now talking to Tobrenzel!\n"
            "Send a message: hi\n"
            "Tobrenzel: hi\n"
            "Send a message: half\n"
            "[exit 58]"},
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
          wrapped("You are now talking to Tobrenzel!\n"
                  "Send a message: Tobrenzel: " +
                      many("é", 2100) +
                      "\n"
                      "Send a message: You have stopped talking to Tobrenzel.\n"
                      "[exit 0]",
                  120)},
};

INSTANTIATE_TEST_SUITE_P(Terminal, ShownOnScreen, ::testing::ValuesIn(texts),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace tobrenzel_test
