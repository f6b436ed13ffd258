// Black-box tests of the conversation: the built program is run through
// pipes, on a pseudo-terminal, in a terminal emulator's pane and with broken
// or non-blocking streams, and its whole output, standard error and exit
// status, or the whole screen, are compared with what a person or script
// must see.
//
// Usage: tobrenzel_tests [gtest flags] [--windows | --emulated]
//        [--handle-driver=EXE] [--console-typist=EXE] [--locales=DIR]
//        [--system-message=EXE] -- COMMAND...
// --windows: the command is a Windows build (run under an emulator), whose
// output ends lines with CR LF and whose console has keys of its own; cases
// that need POSIX streams or signals are skipped.
// --emulated: the command runs a Linux build for another processor under
// QEMU's user-mode emulation; memory limits are set through the emulator.
// --handle-driver, --console-typist: Windows helpers that the command's
// emulator runs in the program's place, to give it the standard handles
// that Windows parents make and to type into its console.
// --locales, --system-message: the compiled locales (for LOCPATH) and the
// Windows program that prints a system message, for the diagnostics in
// other languages; without them those cases are skipped.

#include "process.h"
#include "screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;

namespace tobrenzel_test {
namespace {

constexpr std::string_view greeting = "You are now talking to Tobrenzel!";
constexpr std::string_view prompt = "\nSend a message: ";
constexpr std::string_view reply_prefix = "Tobrenzel: ";
constexpr std::string_view farewell = "You have stopped talking to Tobrenzel.";

struct Target {
  std::vector<std::string> command;
  bool windows = false;
  bool emulated = false;      // another processor's program, run by an emulator
  std::string handle_driver;  // a Windows program that runs the command's program
  std::string console_typist; // one that types into the console and runs it
  // For the diagnostics in other languages: the directory of the compiled
  // locales, and a Windows program that prints a system message.
  std::string locales;
  std::string system_message;
};

Target& target() {
  static Target value;
  return value;
}

#define SKIP_ON_WINDOWS(why)                                                                       \
  do {                                                                                             \
    if (target().windows)                                                                          \
      GTEST_SKIP() << why;                                                                         \
  } while (false)

// Text with its line breaks as the program under test writes them.
std::string on_target(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\n' && target().windows)
      result += '\r';
    result += c;
  }
  return result;
}

// The first bytes of every conversation: the greeting and the first prompt.
std::string opening() { return on_target(std::string(greeting) + std::string(prompt)); }

// The whole output of a conversation with these replies that ends with the
// farewell, by the stop command or at end of input.
std::string conversation(const std::vector<std::string>& replies) {
  std::string text(greeting);
  for (const std::string& reply : replies)
    text += std::string(prompt) + std::string(reply_prefix) + reply;
  text += std::string(prompt) + std::string(farewell);
  return on_target(text);
}

// What the conversation must be for any input, written from its rules.
std::string model(std::string_view input) {
  std::vector<std::string> replies;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    std::string_view line = input.substr(0, lf);
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line == "!stop")
      break;
    replies.emplace_back(line);
  }
  return conversation(replies);
}

// What the program must have written, and no more, while it waits for the
// rest of an input of which this much has arrived.
std::string model_so_far(std::string_view input) {
  const std::size_t lf = input.rfind('\n');
  std::string text = model(input.substr(0, lf == std::string_view::npos ? 0 : lf + 1));
  text.resize(text.size() - farewell.size());
  return text;
}

Result ended(std::string out) { return {std::move(out), "", "exit 0"}; }

Child start() { return Child(target().command, Stream::pipe(), Stream::pipe()); }

// Waits until the program has written exactly expected, and no more for now.
void expect_output_while_waiting(Child& child, const std::string& expected) {
  const bool arrived = child.await_output(expected.size(), Clock::now() + patience);
  EXPECT_TRUE(arrived) << "output so far: " << ::testing::PrintToString(child.out());
  EXPECT_EQ(child.out(), expected);
}

// One conversation through pipes: what is sent, and the replies expected.
struct Case {
  std::string name;
  std::string input;
  std::vector<std::string> replies;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Transcript : public ::testing::TestWithParam<Case> {};

TEST_P(Transcript, IsExact) {
  EXPECT_EQ(run(target().command, GetParam().input), ended(conversation(GetParam().replies)));
}

const Case conversations[] = {
    Case{"OneMessageThenStop", "hello\n!stop\n", {"hello"}},
    Case{"StopFirst", "!stop\n", {}},
    Case{"SeveralMessages", "one\ntwo words\n three \n!stop\n", {"one", "two words", " three "}},
    Case{"EmptyLine", "\n!stop\n", {""}},
    Case{"LinesAfterStopAreNotRead", "!stop\nlater\n", {}},
    Case{"StopAfterSpace", " !stop\n!stop\n", {" !stop"}},
    Case{"StopBeforeSpace", "!stop \n!stop\n", {"!stop "}},
    Case{"StopInCapitals", "!STOP\n!Stop\n!stop\n", {"!STOP", "!Stop"}},
    Case{"StopInsideLine",
         "please !stop now\n!stopp\n!sto\n!stop\n",
         {"please !stop now", "!stopp", "!sto"}},
    Case{"CrLfLineBreaks", "hello\r\n\r\n!stop\r\n", {"hello", ""}},
    Case{"CrInsideLineIsKept", "a\rb\n\rc\n!stop\n", {"a\rb", "\rc"}},
    Case{"OnlyOneCrBelongsToLineBreak", "a\r\r\n!stop\n", {"a\r"}},
    Case{"StopAfterCrIsMessage", "\r!stop\n!stop\r\r\n!stop\n", {"\r!stop", "!stop\r"}},
    Case{"LastLineWithoutBreak", "hello\nworld", {"hello", "world"}},
    Case{"StopWithoutBreak", "hello\n!stop", {"hello"}},
    Case{"LoneCrAtEndOfInputIsKept", "hello\r", {"hello\r"}},
    Case{"NulBytesEchoed", "a\0b\n\0\n!stop\0\n!stop\n"s, {"a\0b"s, "\0"s, "!stop\0"s}},
    Case{"NonAsciiEchoed",
         "gr\xc3\xbc\xc3\x9f dich \xff\xfe\x80\n!stop\n",
         {"gr\xc3\xbc\xc3\x9f dich \xff\xfe\x80"}},
    Case{"EndOfInputAtOnce", "", {}},
    Case{"EndOfInputAfterLines", "one\ntwo\n", {"one", "two"}},
    Case{"EndOfInputAfterEmptyLine", "\n", {""}},
    // A reply and the prompt after it come to 64 KiB, the size of the output
    // buffer, with one line break of one byte or of two.
    Case{"LineOf65507Bytes", std::string(65507, 'r') + "\n!stop\n", {std::string(65507, 'r')}},
    Case{"LineOf65508Bytes", std::string(65508, 's') + "\n!stop\n", {std::string(65508, 's')}},
    Case{"LineOf65509Bytes", std::string(65509, 't') + "\n!stop\n", {std::string(65509, 't')}},
};

INSTANTIATE_TEST_SUITE_P(Conversation, Transcript, ::testing::ValuesIn(conversations),
                         [](const auto& test) { return test.param.name; });

TEST(LongLine, SeveralMegabytesComeBackInOneReply) {
  std::string line(8 << 20, 'x');
  for (std::size_t i = 0; i < line.size(); ++i)
    line[i] = i % 997 == 0 ? '\0' : i % 101 == 0 ? '\xff' : static_cast<char>('a' + i % 26);
  const Result result = run(target().command, line + "\n!stop\n");
  const std::string expected = conversation({line});
  EXPECT_EQ(result.status, "exit 0");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.size(), expected.size());
  EXPECT_TRUE(result.out == expected) << "the reply differs from the line";
}

// What the program has written must be visible whenever it waits for input;
// each wait below would time out if it were still in a buffer.
TEST(WhileWaiting, GreetingAndPromptShowBeforeAnyInput) {
  Child child = start();
  expect_output_while_waiting(child, opening());
  EXPECT_EQ(child.finish(), ended(conversation({})));
}

TEST(WhileWaiting, ReplyAndNextPromptShowWhileNextLineIsHalfSent) {
  Child child = start();
  expect_output_while_waiting(child, opening());
  ASSERT_TRUE(child.send("hello\nwor"));
  expect_output_while_waiting(child, on_target(std::string(greeting) + std::string(prompt) +
                                               "Tobrenzel: hello" + std::string(prompt)));
  ASSERT_TRUE(child.send("ld\n!stop\n"));
  EXPECT_EQ(child.finish(), ended(conversation({"hello", "world"})));
}

TEST(WhileWaiting, EachReplyShowsBeforeTheNextLineIsSent) {
  Child child = start();
  std::vector<std::string> replies;
  for (const char* line : {"one", "", "three"}) {
    ASSERT_TRUE(child.send(std::string(line) + "\n"));
    replies.push_back(line);
    std::string expected = conversation(replies);
    expected.resize(expected.size() - farewell.size());
    expect_output_while_waiting(child, expected);
  }
  ASSERT_TRUE(child.send("!stop\n"));
  EXPECT_EQ(child.finish(), ended(conversation(replies)));
}

// A line longer than any input buffer arrives in pieces; the prompt before
// it must not wait for its end.
TEST(WhileWaiting, PromptShowsWhileLongLineArrivesInPieces) {
  Child child = start();
  const std::string line(300 * 1024, 'b');
  ASSERT_TRUE(child.send("a\n" + line.substr(0, 100 * 1024)));
  expect_output_while_waiting(child, on_target(std::string(greeting) + std::string(prompt) +
                                               "Tobrenzel: a" + std::string(prompt)));
  ASSERT_TRUE(child.send(line.substr(100 * 1024) + "\n!stop\n"));
  EXPECT_EQ(child.finish(), ended(conversation({"a", line})));
}

// An input that arrives in pieces, each sent once the program has answered
// all that came before it, so that each lands in a read of its own.
struct Pieces {
  std::string name;
  std::vector<std::string> pieces;
};

void PrintTo(const Pieces& c, std::ostream* os) { *os << c.name; }

class InPieces : public ::testing::TestWithParam<Pieces> {
protected:
  // Sends each piece once the output for those before it is all there, then
  // ends the input.
  void converse(Child& child) {
    std::string input;
    for (const std::string& piece : GetParam().pieces) {
      expect_output_while_waiting(child, model_so_far(input));
      ASSERT_TRUE(child.send(piece));
      input += piece;
    }
    EXPECT_EQ(child.finish(), ended(model(input)));
  }
};

TEST_P(InPieces, EachPieceIsAnsweredBeforeTheNext) {
  Child child = start();
  converse(child);
}

// A pipe that another program left non-blocking is waited on, not taken
// for a failed read.
TEST_P(InPieces, SameFromNonBlockingPipe) {
  Child child(target().command, Stream::pipe(O_NONBLOCK), Stream::pipe());
  converse(child);
}

std::string lines_of(std::size_t count, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += std::string(size - 1, static_cast<char>('a' + i % 26)) + "\n";
  return text;
}

const Pieces arrivals[] = {
    Pieces{"CrThenLfInNextRead", {"a\nhello\r", "\n!stop\n"}},
    Pieces{"CrThenLfAtEndOfInput", {"a\r", "\n"}},
    Pieces{"LineInThreeReads", {"one\ntw", "o and", " three\n", "!stop\n"}},
    Pieces{"LastLineWithoutBreak", {"hello\nwor", "ld"}},
    Pieces{"StopInTwoReads", {"hello\n!st", "op\nlater\n"}},
    // Lines that fill the input buffer exactly, read at once.
    Pieces{"InputBufferFilledExactly", {lines_of(1024, 64), "!stop\n"}},
};

INSTANTIATE_TEST_SUITE_P(Conversation, InPieces, ::testing::ValuesIn(arrivals),
                         [](const auto& test) { return test.param.name; });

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

const std::string scripts = "grüß dich, café, 日本語, Ελληνικά";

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
  std::string screen;              // empty: the terminal shows such bytes as it will
  std::string windows_screen = {}; // empty: the same as screen
};

void PrintTo(const Shown& c, std::ostream* os) { *os << c.name; }

class ShownOnScreen : public ::testing::TestWithParam<Shown> {};

TEST_P(ShownOnScreen, AsItWasWritten) {
  const Shown& shown = GetParam();
  const std::string& screen =
      target().windows && !shown.windows_screen.empty() ? shown.windows_screen : shown.screen;
  if (screen.empty())
    GTEST_SKIP() << "bytes that are not UTF-8 show as the terminal shows them";
  const std::string path =
      ::testing::TempDir() + "tobrenzel-" + std::to_string(getpid()) + "-" + shown.name + ".txt";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(shown.input.data(), 1, shown.input.size(), file), shown.input.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  std::vector<std::string> command = {"sh", "-c", "exec \"$@\" <\"$0\"", path};
  command.insert(command.end(), target().command.begin(), target().command.end());
  Screen pane(command, true);
  ASSERT_TRUE(pane.await("[exit ", 1)) << pane.text();
  EXPECT_EQ(pane.text(), screen);
  std::remove(path.c_str());
}

std::string many(std::string_view text, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i)
    result += text;
  return result;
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
    // Bytes that are not UTF-8 show as U+FFFD, one for each bad sequence,
    // never as nothing.
    Shown{"NotUtf8ShowsAsReplacementCharacter", "caf\xe9 \xff\xfe ok \xe6\x97\n!stop\n", "",
          "You are now talking to Tobrenzel!\n"
          "Send a message: Tobrenzel: caf\uFFFD \uFFFD\uFFFD ok \uFFFD\n"
          "Send a message: You have stopped talking to Tobrenzel.\n"
          "[exit 0]"},
};

INSTANTIATE_TEST_SUITE_P(Terminal, ShownOnScreen, ::testing::ValuesIn(texts),
                         [](const auto& test) { return test.param.name; });

class Failure : public ::testing::Test {
protected:
  void SetUp() override { SKIP_ON_WINDOWS("needs POSIX descriptors, devices and resource limits"); }
};

TEST_F(Failure, UnreadableInputStopsAtOnceWithStatus1) {
  Child child(target().command, Stream::file("/", O_RDONLY | O_DIRECTORY), Stream::pipe());
  EXPECT_EQ(
      child.finish(),
      (Result{opening(), "tobrenzel: cannot read standard input: Is a directory\n", "exit 1"}));
}

TEST_F(Failure, ClosedInputStopsAtOnceWithStatus1) {
  Child child(target().command, Stream::closed(), Stream::pipe());
  EXPECT_EQ(child.finish(),
            (Result{opening(), "tobrenzel: cannot read standard input: Bad file descriptor\n",
                    "exit 1"}));
}

TEST_F(Failure, ClosedOutputIsReportedWithStatus1) {
  Child child(target().command, Stream::pipe(), Stream::closed());
  child.send("hello\n!stop\n");
  EXPECT_EQ(
      child.finish(),
      (Result{"", "tobrenzel: cannot write standard output: Bad file descriptor\n", "exit 1"}));
}

TEST_F(Failure, LostOutputIsReportedAtTheEnd) {
  for (const std::string input : {"hello\n!stop\n", "hello\n", ""}) {
    Child child(target().command, Stream::pipe(), Stream::file("/dev/full", O_WRONLY));
    child.send(input);
    EXPECT_EQ(child.finish(),
              (Result{"", "tobrenzel: cannot write standard output: No space left on device\n",
                      "exit 1"}))
        << "input: " << ::testing::PrintToString(input);
  }
}

// Output lost in the middle of a long conversation does not stop it early:
// every line is still read, and the loss is still reported.
TEST_F(Failure, LostOutputDoesNotEndTheConversation) {
  std::string input;
  for (int i = 0; i < 20000; ++i)
    input += "line " + std::to_string(i) + "\n";
  Child child(target().command, Stream::pipe(), Stream::file("/dev/full", O_WRONLY));
  EXPECT_TRUE(child.send(input + "!stop\n"));
  EXPECT_EQ(
      child.finish(),
      (Result{"", "tobrenzel: cannot write standard output: No space left on device\n", "exit 1"}));
}

// Both failures are reported, in the order they happened: the output lost
// before the read, then the read.
TEST_F(Failure, UnreadableInputAndLostOutputAreBothReported) {
  Child child(target().command, Stream::file("/", O_RDONLY | O_DIRECTORY),
              Stream::file("/dev/full", O_WRONLY));
  EXPECT_EQ(child.finish(),
            (Result{"",
                    "tobrenzel: cannot write standard output: No space left on "
                    "device\ntobrenzel: cannot read standard input: Is a directory\n",
                    "exit 1"}));
}

// Runs the command with at most this much address space, in KiB. Under
// emulation the limit is on the emulated program's address space, which
// QEMU then reserves up front (QEMU_RESERVED_VA): a limit on the emulator's
// process would count its own translation buffer, and QEMU 7.2 does not
// start ("allocate 134217728 bytes for jit buffer"). It also keeps 32 MiB
// of that space for the program's heap while it loads the program, and in
// a space of 32 MiB finds no room for the program at all ("requires more
// than reserved virtual address space"), so that much comes on top.
std::vector<std::string> with_memory_limit(int kib) {
  std::vector<std::string> command =
      target().emulated
          ? std::vector<std::string>{"env", "QEMU_RESERVED_VA=" + std::to_string(kib + 32768) + "K"}
          : std::vector<std::string>{"sh", "-c",
                                     "ulimit -v " + std::to_string(kib) + " && exec \"$@\"", "sh"};
  command.insert(command.end(), target().command.begin(), target().command.end());
  return command;
}

// A file hands over as much as a read asks for; the input buffer must still
// stay the size of the longest line, not grow with the file.
TEST_F(Failure, LargeFileOfShortLinesNeedsLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit";
#endif
  const std::string path =
      ::testing::TempDir() + "tobrenzel-" + std::to_string(getpid()) + "-large-input.txt";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string lines = lines_of(1 << 14, 64);
    for (int i = 0; i < 96; ++i)
      ASSERT_EQ(std::fwrite(lines.data(), 1, lines.size(), file), lines.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  Child child(with_memory_limit(32768), Stream::file(path, O_RDONLY),
              Stream::file("/dev/null", O_WRONLY));
  EXPECT_EQ(child.finish(), ended(""));
  std::remove(path.c_str());
}

TEST_F(Failure, LineBeyondMemoryLimitStopsWithStatus1) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit";
#endif
  Child child(with_memory_limit(131072), Stream::pipe(), Stream::pipe());
  child.send(std::string(256 << 20, 'm'));
  EXPECT_EQ(child.finish(),
            (Result{opening(), "tobrenzel: cannot read standard input: Cannot allocate memory\n",
                    "exit 1"}));
}

// Runs the command on a stack of at most this much, in KiB. The environment
// lives on the same stack, so a Linux program gets an empty one, emptied
// before the limit is set: the limit then measures the program, not the
// caller's variables (rpmbuild's take several KiB). Wine needs its own.
std::vector<std::string> with_stack_limit(int kib) {
  std::vector<std::string> command = {"sh", "-c",
                                      "ulimit -s " + std::to_string(kib) + " && exec \"$@\"", "sh"};
  if (!target().windows)
    command.insert(command.begin(), {"env", "-i"});
  command.insert(command.end(), target().command.begin(), target().command.end());
  return command;
}

// The program runs wherever an empty C program runs, which on Linux is on a
// stack of 16 KiB: a conversation and a diagnostic come out as on any
// stack.
TEST_F(Failure, SmallStackGivesTheSameTranscripts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more stack than the limit";
#endif
  // QEMU 7.2 takes a stack limit on its own process only as a floor for the
  // emulated program's stack, and enforces none of its own: the program
  // that kept a 64 KiB buffer on its stack ran with QEMU_STACK_SIZE=8192.
  if (target().emulated)
    GTEST_SKIP() << "the emulator puts no limit on the emulated program's stack";
  const std::vector<std::string> command = with_stack_limit(16);
  EXPECT_EQ(run(command, "hello\n!stop\n"), ended(conversation({"hello"})));
  Child child(command, Stream::pipe(), Stream::file("/dev/full", O_WRONLY));
  child.send("hello\n");
  EXPECT_EQ(
      child.finish(),
      (Result{"", "tobrenzel: cannot write standard output: No space left on device\n", "exit 1"}));
}

// When the reader of the output goes away there is nobody left to talk to.
TEST(ReaderGone, DefaultSigpipeEndsTheProgram) {
  SKIP_ON_WINDOWS("Windows has no SIGPIPE");
  Child child = start();
  child.close_output();
  child.send("hello\n!stop\n");
  // Like any filter, the program is ended by SIGPIPE.
  EXPECT_EQ(child.finish(), (Result{"", "", "signal 13"}));
}

// With SIGPIPE ignored, and on Windows, where there is none, the failed
// write ends the conversation at once, though the input never ends.
TEST(ReaderGone, WithoutSigpipeEndsAtOnceWithStatus1) {
  Child child(target().command, Stream::pipe(), Stream::pipe(), Stream::pipe(), Sigpipe::ignored);
  child.close_output();
  for (int i = 0; i < 100 && child.send("hello\n"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Wine's words for a pipe with no reader.
  const std::string why = target().windows ? "Pipe not connected" : "Broken pipe";
  EXPECT_EQ(
      child.await_exit(),
      (Result{"", on_target("tobrenzel: cannot write standard output: " + why + "\n"), "exit 1"}));
}

// A reader that is gone before the program starts: the first flush fails,
// and the program must see it before it waits for input that never comes.
TEST(ReaderGone, GoneBeforeTheStartEndsAtOnceWithStatus1) {
  Child child(target().command, Stream::pipe(), Stream::pipe_without_reader(), Stream::pipe(),
              Sigpipe::ignored);
  const std::string why = target().windows ? "Pipe not connected" : "Broken pipe";
  EXPECT_EQ(
      child.await_exit(),
      (Result{"", on_target("tobrenzel: cannot write standard output: " + why + "\n"), "exit 1"}));
}

// An empty non-blocking input is waited on in poll, not read again and
// again: waiting a second costs next to no processor time, where a program
// that spins burns all of it.
TEST(WhileWaiting, EmptyNonBlockingInputCostsNextToNoProcessorTime) {
  Child child(target().command, Stream::pipe(O_NONBLOCK), Stream::pipe());
  expect_output_while_waiting(child, opening());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(child.finish(), ended(conversation({})));
  const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(child.cpu_time());
  EXPECT_LT(used.count(), 200) << "milliseconds of processor time for a second of waiting";
}

// The whole of a file, or nothing when it cannot be read.
std::string read_file(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
      text.append(block, got);
    std::fclose(file);
  }
  return text;
}

// Faults that the system can report but rarely does, put into the program's
// own system calls by strace: an interrupted call, a close that reports a
// failed write. These prove the platform file (real); what the
// conversation does with a failed write or read is in the scripted tables
// of tests/seam.
bool strace_installed() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string file = std::string(dirs.substr(0, colon)) + "/strace";
    if (access(file.c_str(), X_OK) == 0)
      return true;
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
  }
  return false;
}

// How the test connects a stream of the program: a file is the one strace
// watches (-P), so that the fault lands only in calls on that stream; the
// full device fails every write.
enum class Via { pipe, nonblocking_pipe, watched_file, full_device };

struct Injection {
  std::string name;
  std::string inject; // strace's -e inject= for the fault
  Via in;
  Via out;
  std::vector<std::string> pieces; // the input, each after a pause
  Result expected;                 // output, standard error and status
  Via err = Via::pipe;
};

void PrintTo(const Injection& c, std::ostream* os) { *os << c.name; }

class Injected : public ::testing::TestWithParam<Injection> {};

TEST_P(Injected, GivesTheExpectedTranscript) {
  SKIP_ON_WINDOWS("strace would put the fault into Wine, not into the program");
  if (!strace_installed())
    GTEST_SKIP() << "strace is not installed";
  const Injection& c = GetParam();
  const std::string files =
      ::testing::TempDir() + "tobrenzel-" + std::to_string(getpid()) + "-" + c.name;
  const std::string in_path = files + ".in", out_path = files + ".out", err_path = files + ".err";
  const std::string syscall = c.inject.substr(0, c.inject.find(':'));
  std::vector<std::string> command = {"strace", "-f", "-qq", "-o", "/dev/null"};
  std::string input;
  for (const std::string& piece : c.pieces)
    input += piece;
  if (c.in == Via::watched_file) {
    std::FILE* file = std::fopen(in_path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
    ASSERT_EQ(std::fclose(file), 0);
    command.insert(command.end(), {"-P", in_path});
  }
  if (c.out == Via::watched_file)
    command.insert(command.end(), {"-P", out_path});
  if (c.err == Via::watched_file)
    command.insert(command.end(), {"-P", err_path});
  // LeakSanitizer cannot stop the program's threads to look for leaks while
  // strace traces them; every other test looks for them.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  command.insert(command.end(), {"-e", "trace=" + syscall, "-e", "inject=" + c.inject, "-E",
                                 "ASAN_OPTIONS=" + asan_options});
  command.insert(command.end(), target().command.begin(), target().command.end());

  auto stream = [](Via via, const std::string& path, int flags) {
    return via == Via::watched_file       ? Stream::file(path, flags)
           : via == Via::full_device      ? Stream::file("/dev/full", O_WRONLY)
           : via == Via::nonblocking_pipe ? Stream::pipe(O_NONBLOCK)
                                          : Stream::pipe();
  };
  Child child(command, stream(c.in, in_path, O_RDONLY),
              stream(c.out, out_path, O_WRONLY | O_CREAT | O_TRUNC),
              stream(c.err, err_path, O_WRONLY | O_CREAT | O_TRUNC));
  if (c.in != Via::watched_file) {
    // Each piece goes once the program has answered all before it, so that
    // it finds the pipe empty and waits, where the faults are put.
    std::string sent;
    for (const std::string& piece : c.pieces) {
      // Only output to a pipe comes back to be waited for.
      if (c.out != Via::watched_file && c.out != Via::full_device)
        expect_output_while_waiting(child, model_so_far(sent));
      ASSERT_TRUE(child.send(piece));
      sent += piece;
    }
  }
  Result result = child.finish();
  if (c.out == Via::watched_file)
    result.out = read_file(out_path);
  if (c.err == Via::watched_file)
    result.err = read_file(err_path);
  EXPECT_EQ(result, c.expected);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
}

// Linux transcripts: the rows are built before main knows the target, and
// the test is skipped under Windows.
const Injection injections[] = {
    // An interrupted call is made again: the conversation is the same.
    Injection{"ReadInterrupted",
              "read:error=EINTR:when=1",
              Via::watched_file,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    Injection{"WriteInterrupted",
              "write:error=EINTR:when=2",
              Via::pipe,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    Injection{"PollInterrupted",
              "poll:error=EINTR:when=1",
              Via::nonblocking_pipe,
              Via::pipe,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    // Some file systems (NFS, FUSE) report a failed write only at close.
    Injection{"CloseFails",
              "close:error=EIO",
              Via::pipe,
              Via::watched_file,
              {"hello\n", "!stop\n"},
              Result{conversation({"hello"}),
                     "tobrenzel: cannot write standard output: Input/output error\n", "exit 1"}},
    // An interrupted close has closed the descriptor (on Linux), and what
    // was written stands: no failure.
    Injection{"CloseInterrupted",
              "close:error=EINTR",
              Via::pipe,
              Via::watched_file,
              {"hello\n", "!stop\n"},
              ended(conversation({"hello"}))},
    // A diagnostic is written whole, whatever its first write meets: an
    // interrupt, or a standard error left non-blocking that is full.
    Injection{
        "DiagnosticInterrupted",
        "write:error=EINTR:when=1",
        Via::pipe,
        Via::full_device,
        {"hello\n"},
        Result{"", "tobrenzel: cannot write standard output: No space left on device\n", "exit 1"},
        Via::watched_file},
    Injection{
        "DiagnosticToFullNonBlockingError",
        "write:error=EAGAIN:when=1",
        Via::pipe,
        Via::full_device,
        {"hello\n"},
        Result{"", "tobrenzel: cannot write standard output: No space left on device\n", "exit 1"},
        Via::watched_file},
};

INSTANTIATE_TEST_SUITE_P(Failure, Injected, ::testing::ValuesIn(injections),
                         [](const auto& test) { return test.param.name; });

// Diagnostics in the user's language, under Wine's system messages in it:
// UTF-8 in a pipe, and readable text on Wine's console in a terminal.
class InLanguage : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (!target().windows || target().locales.empty() || target().system_message.empty())
      GTEST_SKIP() << "needs the Windows program, compiled locales and --system-message";
  }

  // The command line of the program under test, in the locale under test.
  std::vector<std::string> in_locale(std::vector<std::string> command) const {
    std::vector<std::string> result = {"env", "LANG=" + GetParam(), "LC_ALL=" + GetParam(),
                                       "LOCPATH=" + target().locales};
    result.insert(result.end(), command.begin(), command.end());
    return result;
  }

  // The reader-gone diagnostic that FormatMessageW's text makes in this
  // locale, without the full stop and line break it ends in.
  std::string expected_diagnostic() const {
    std::vector<std::string> helper = target().command;
    helper.back() = target().system_message;
    // The error Wine gives a write to a pipe with no reader.
    helper.push_back(std::to_string(233));
    const Result message = run(in_locale(helper), "");
    EXPECT_EQ(message.status, "exit 0") << message.err;
    std::string text = message.out;
    while (!text.empty() && std::string_view(" .\r\n").find(text.back()) != std::string::npos)
      text.pop_back();
    EXPECT_NE(text, "Pipe not connected") << "the locale " << GetParam() << " did not take";
    return "tobrenzel: cannot write standard output: " + text;
  }
};

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || at + length > text.size())
      return false;
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
        return false;
    at += length;
  }
  return true;
}

TEST_P(InLanguage, IsUtf8InAPipe) {
  const std::string expected = expected_diagnostic();
  Child child(in_locale(target().command), Stream::pipe(), Stream::pipe(), Stream::pipe(),
              Sigpipe::ignored);
  child.close_output();
  for (int i = 0; i < 100 && child.send("hello\n"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Result result = child.await_exit();
  EXPECT_TRUE(valid_utf8(result.err)) << ::testing::PrintToString(result.err);
  EXPECT_EQ(result, (Result{"", expected + "\r\n", "exit 1"}));
}

TEST_P(InLanguage, IsReadableOnTheConsole) {
  const std::string expected = expected_diagnostic();
  // Standard error is the console; the output goes to a pipe whose reader
  // has gone, and the program's status is shown after it.
  std::vector<std::string> command = {
      "sh", "-c", "{ yes hello | \"$@\"; echo \"status $?\" >&2; } | true", "sh"};
  const std::vector<std::string> program = in_locale(target().command);
  command.insert(command.end(), program.begin(), program.end());
  Screen pane(command, true);
  ASSERT_TRUE(pane.await("[exit ", 1)) << pane.text();
  EXPECT_EQ(pane.text(), expected + "\nstatus 1\n\n[exit 0]");
}

INSTANTIATE_TEST_SUITE_P(Diagnostic, InLanguage, ::testing::Values("ru_RU.UTF-8", "fr_FR.UTF-8"),
                         [](const auto& test) {
                           return test.param.substr(0, test.param.find('.'));
                         });

// Standard input and output on files that a shell opens, in a folder of
// their own. The file f holds "hi\n" and link is a hard link to it; the
// command gives the program as "$@" and its redirections, and the test
// compares what the file shown holds afterwards, the program's standard
// error and its status. A program that answers its own replies is stopped
// by a limit on the size of the files it writes, before it fills the disk
// (as it would, killed by the test or not).
struct Redirected {
  std::string name;
  std::string command;
  std::string shown;
  Result expected;
  // When not empty, the file shown holds the conversation with these
  // replies, in place of the expected output.
  std::vector<std::string> replies = {};
};

void PrintTo(const Redirected& c, std::ostream* os) { *os << c.name; }

class SameFile : public ::testing::TestWithParam<Redirected> {};

TEST_P(SameFile, OnlyTheVeryFileIsRefused) {
  const Redirected& c = GetParam();
  const std::string folder =
      ::testing::TempDir() + "tobrenzel-" + std::to_string(getpid()) + "-" + c.name;
  std::vector<std::string> command = {
      "sh", "-c",
      "mkdir \"$0\" && cd \"$0\" && printf 'hi\\n' >f && ln f link && ulimit -f 2048 && " +
          c.command + "; status=$?; cat " + c.shown + "; cd .. && rm -r \"$0\"; exit $status",
      folder};
  command.insert(command.end(), target().command.begin(), target().command.end());
  Result expected = c.expected;
  expected.err = on_target(expected.err);
  if (!c.replies.empty())
    expected.out = conversation(c.replies);
  EXPECT_EQ(run(command, ""), expected);
}

// The program writes its greeting before it reads anything, so that it
// would meet its own words in the input, whatever the file's positions.
const std::string input_is_output =
    "tobrenzel: cannot read standard input: input file is output file\n";

const Redirected redirections[] = {
    Redirected{"Appended", "\"$@\" <f >>f", "f", {"hi\n", input_is_output, "exit 1"}},
    Redirected{
        "OneOpenFileOnBothSides", "\"$@\" <>f >&0", "f", {"hi\n", input_is_output, "exit 1"}},
    Redirected{"HardLink", "\"$@\" <f >>link", "f", {"hi\n", input_is_output, "exit 1"}},
    Redirected{"EmptiedByTheShell", "\"$@\" <f >f", "f", {"", input_is_output, "exit 1"}},
    Redirected{"ReadToItsEnd",
               "{ cat >/dev/null; \"$@\"; } <f >>f",
               "f",
               {"hi\n", input_is_output, "exit 1"}},
    // Not the same file, or no file at all: a device, like a terminal, is
    // no file that grows.
    Redirected{"AnotherFile", "\"$@\" <f >g", "g", ended(""), {"hi"}},
    Redirected{"NullDeviceOnBothSides", "\"$@\" </dev/null >/dev/null", "f", ended("hi\n")},
};

INSTANTIATE_TEST_SUITE_P(Redirection, SameFile, ::testing::ValuesIn(redirections),
                         [](const auto& test) { return test.param.name; });

// A reader slower than the program, on a pipe left non-blocking: the
// program waits for room instead of losing what did not fit.
TEST(Pushback, NonBlockingOutputToSlowReaderLosesNothing) {
  SKIP_ON_WINDOWS("needs a POSIX non-blocking pipe");
  Child child(target().command, Stream::pipe(), Stream::pipe(O_NONBLOCK));
  std::string input;
  for (int piece = 0; piece < 40; ++piece) {
    std::string lines;
    for (int i = 0; i < 1500; ++i)
      lines += "message " + std::to_string(piece * 1500 + i) + " of many\n";
    ASSERT_TRUE(child.send(lines));
    input += lines;
    // The program's output fills the pipe while the test does not read.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(child.finish(), ended(model(input)));
}

// A write to a pipe is cut short when the program is stopped and continued
// meanwhile, as by Ctrl-Z and fg; the rest must still go out.
TEST(Pushback, StoppedAndContinuedWhileWritingLosesNothing) {
  SKIP_ON_WINDOWS("needs POSIX job control signals");
  Child child = start();
  const std::string line(4 << 20, 'w');
  ASSERT_TRUE(child.send(line + "\n!stop\n"));
  for (int i = 0; i < 8; ++i) {
    // The test does not read, so the reply fills the pipe and its write
    // waits, with part of it written.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.signal(SIGSTOP);
    child.signal(SIGCONT);
    child.await_output(child.out().size() + 256 * 1024, Clock::now() + patience);
  }
  EXPECT_EQ(child.finish(), ended(conversation({line})));
}

// A Windows text stream takes the byte 0x1A (Ctrl-Z) as the end of input,
// the console's own end-of-input key; elsewhere it is a byte like any other.
TEST(PlatformStreams, CtrlZByte) {
  const std::vector<std::string> on_windows = {"one", "tw"};
  const std::vector<std::string> elsewhere = {"one", "tw\x1ao", "three"};
  const auto& replies = target().windows ? on_windows : elsewhere;
  EXPECT_EQ(run(target().command, "one\ntw\x1ao\nthree\n"), ended(conversation(replies)));
}

// Standard handles that a Windows parent makes itself, given to the program
// by the handle driver, which passes the conversation through: pipes made
// with CreatePipe, named pipes, blocking and PIPE_NOWAIT, a file,
// NUL and a socket; input sent in pieces with pauses, with empty writes
// between them, output read late or not at all.
struct Handles {
  std::string name;
  std::vector<std::string> options; // the driver's
  std::string input;
  std::vector<std::string> replies; // of a conversation that ends with the farewell
  bool output_seen = true;          // false: the output goes nowhere the test sees
  std::string err = {};             // without its line break
  std::string status = "exit 0";
};

void PrintTo(const Handles& c, std::ostream* os) { *os << c.name; }

class WindowsHandles : public ::testing::TestWithParam<Handles> {
protected:
  void SetUp() override {
    if (!target().windows)
      GTEST_SKIP() << "needs the Windows program and a Windows parent to make its handles";
    if (target().handle_driver.empty())
      GTEST_SKIP() << "no handle driver given (--handle-driver)";
  }
};

// The path of a file as a Windows program under Wine names it.
std::string windows_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

// The command that runs a Windows helper under Wine, in place of the program
// under test, with the program's Windows path among its arguments.
std::vector<std::string> helper_command(const std::string& helper,
                                        const std::vector<std::string>& arguments) {
  std::vector<std::string> command = target().command;
  command.back() = helper;
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

TEST_P(WindowsHandles, CarryTheConversation) {
  const Handles& c = GetParam();
  std::vector<std::string> arguments = c.options;
  arguments.push_back(windows_path(target().command.back()));
  const std::vector<std::string> command = helper_command(target().handle_driver, arguments);
  const Result expected = {c.output_seen ? conversation(c.replies) : "",
                           c.err.empty() ? "" : on_target(c.err + "\n"), c.status};
  EXPECT_EQ(run(command, c.input), expected);
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "message " + std::to_string(i) + " of many\n";
  return text;
}

std::vector<std::string> numbered_replies(int count) {
  std::vector<std::string> replies;
  for (int i = 0; i < count; ++i)
    replies.push_back("message " + std::to_string(i) + " of many");
  return replies;
}

// Far more than the 4 KiB that the driver's named pipes hold.
const std::string many_lines = numbered_lines(40000);
const std::vector<std::string> many_replies = numbered_replies(40000);

// Lines of 22 bytes each, so that messages can hold whole lines.
std::vector<std::string> padded_replies(int count) {
  std::vector<std::string> replies;
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    replies.push_back("message " + std::string(5 - number.size(), '0') + number + " of many");
  }
  return replies;
}

std::string lines_of(const std::vector<std::string>& replies) {
  std::string text;
  for (const std::string& reply : replies)
    text += reply + "\n";
  return text;
}

// 20,000 good lines, then one of 99,999 bytes.
const std::vector<std::string> good_then_long = [] {
  std::vector<std::string> replies = padded_replies(20000);
  replies.emplace_back(99999, 'm');
  return replies;
}();

const Handles handle_cases[] = {
    Handles{"AnonymousPipes", {}, "hello\n!stop\n", {"hello"}},
    // The writer closing its end is the end of input: ERROR_BROKEN_PIPE.
    Handles{"AnonymousPipeEndsWhenWriterCloses",
            {"--piece", "4", "--pause", "100"},
            "one\ntwo\n",
            {"one", "two"}},
    Handles{"NamedPipes", {"--in", "named", "--out", "named"}, "hello\n!stop\n", {"hello"}},
    Handles{"NamedPipeInPieces",
            {"--in", "named", "--piece", "3", "--pause", "50"},
            "hello\nworld\n",
            {"hello", "world"}},
    Handles{
        "NamedPipeToLateReader", {"--out", "named", "--late", "1000"}, many_lines, many_replies},
    // An empty PIPE_NOWAIT pipe is waited on, not taken for a failed read.
    Handles{"NowaitInputInPieces",
            {"--in", "nowait", "--piece", "3", "--pause", "100"},
            "hello\nworld\n!stop\n",
            {"hello", "world"}},
    // Two seconds of waiting cost a few percent of a core at most. Under
    // Wine most of a spin's cost falls on the Wine server, which
    // check-waits counts.
    Handles{"NowaitInputWaitsWithoutSpinning",
            {"--in", "nowait", "--pause", "2000", "--cpu-limit", "100"},
            "hello\n",
            {"hello"}},
    // A full PIPE_NOWAIT pipe takes nothing and reports no error; the rest
    // goes out once the reader comes.
    Handles{"NowaitOutputToLateReader",
            {"--out", "nowait", "--late", "1000"},
            many_lines,
            many_replies},
    Handles{"NowaitOutputWaitsWithoutSpinning",
            {"--out", "nowait", "--late", "2000", "--cpu-limit", "100"},
            many_lines,
            many_replies},
    Handles{
        "NowaitBothWays",
        {"--in", "nowait", "--out", "nowait", "--piece", "50000", "--pause", "20", "--late", "500"},
        many_lines,
        many_replies},
    // A message larger than the room left in the program's buffer is read
    // in parts (ERROR_MORE_DATA), the rest of it by the next read.
    Handles{"MessageModeLineAcrossMessages",
            {"--in", "message", "--piece", "20000"},
            std::string(79999, 'm') + "\n",
            {std::string(79999, 'm')}},
    // 200 messages of 100 lines each, then one larger than the whole buffer.
    Handles{"MessageModeMessageLargerThanTheBuffer",
            {"--in", "message", "--piece", "200x2200,100000"},
            lines_of(good_then_long),
            good_then_long},
    Handles{"MessageModeManyLinesInOneMessage",
            {"--in", "message", "--piece", "0"},
            many_lines,
            many_replies},
    // A pipe's writer may write nothing, an empty message on a message-mode
    // pipe: that read gives no bytes and no error, and the input goes on.
    // The last empty write comes just before the writer closes its end.
    Handles{"MessageModeEmptyMessages",
            {"--in", "message", "--piece", "3", "--empty"},
            "one\ntwo\nthree\n",
            {"one", "two", "three"}},
    Handles{"NamedPipeEmptyWrites",
            {"--in", "named", "--piece", "3", "--pause", "50", "--empty"},
            "one\ntwo\nthree\n",
            {"one", "two", "three"}},
    Handles{"AnonymousPipeEmptyWrites",
            {"--piece", "3", "--pause", "50", "--empty"},
            "one\ntwo\nthree\n",
            {"one", "two", "three"}},
    // A socket is also of the pipe file type, but a read of nothing from it
    // is its peer's end.
    Handles{"SocketEndsWhenPeerCloses",
            {"--in", "socket", "--piece", "4", "--pause", "50"},
            "one\ntwo\n",
            {"one", "two"}},
    Handles{"Files", {"--in", "file", "--out", "file"}, "hello\n!stop\n", {"hello"}},
    Handles{"NulInput", {"--in", "nul"}, "hello\n", {}},
    Handles{"NulOutput", {"--out", "nul"}, "hello\n!stop\n", {}, false},
    // A CreatePipe pipe whose reader is gone fails the write with
    // ERROR_NO_DATA: the program ends at once, though its input stays open.
    Handles{"ReaderGoneEndsAtOnce",
            {"--out", "gone", "--hold"},
            "hello\n",
            {},
            false,
            "tobrenzel: cannot write standard output: Pipe closed",
            "exit 1"},
    // After the end-of-input byte nothing more is read, even what arrives
    // in a later read.
    Handles{"CtrlZByteIsFinal",
            {"--piece", "7", "--pause", "300"},
            "one\ntw\x1ao\nthree\n",
            {"one", "tw"}},
};

INSTANTIATE_TEST_SUITE_P(PlatformStreams, WindowsHandles, ::testing::ValuesIn(handle_cases),
                         [](const auto& test) { return test.param.name; });

// Keys typed into Wine's console by the console typist, which puts them into
// the console's input as UTF-16 units, as no terminal can: characters
// outside the Basic Multilingual Plane arrive as surrogate pairs. It runs
// the program on that console, its output going to a file, and shows the
// program's status and the console's code pages on the screen afterwards;
// they must be as the typist set them.
struct Typed {
  std::string name;
  std::vector<std::string> lines; // each followed by Enter; \z is Ctrl-Z, \N*c is N times c
  std::vector<std::string> replies;
  std::string code_page = "65001";
  // When not empty, the program reads this instead of the console and
  // writes to the console, and the typist saves the console's screen
  // buffer as it holds it, whatever the terminal shows.
  std::string input = {};
};

void PrintTo(const Typed& c, std::ostream* os) { *os << c.name; }

class TypedAtTheConsole : public ::testing::TestWithParam<Typed> {
protected:
  void SetUp() override {
    if (!target().windows)
      GTEST_SKIP() << "types into a Windows console";
    if (target().console_typist.empty())
      GTEST_SKIP() << "no console typist given (--console-typist)";
  }
};

std::string without(std::string text, std::string_view characters) {
  std::erase_if(text, [&](char c) { return characters.find(c) != std::string_view::npos; });
  return text;
}

TEST_P(TypedAtTheConsole, ArrivesWhole) {
  const Typed& c = GetParam();
  const std::string base =
      ::testing::TempDir() + "tobrenzel-" + std::to_string(getpid()) + "-" + c.name;
  const std::string output = base + ".txt";
  std::vector<std::string> arguments;
  if (!c.input.empty()) {
    std::FILE* file = std::fopen((base + ".input").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(c.input.data(), 1, c.input.size(), file), c.input.size());
    ASSERT_EQ(std::fclose(file), 0);
    arguments = {"--input", windows_path(base + ".input"), "--screen"};
  }
  arguments.insert(arguments.end(),
                   {c.code_page, windows_path(target().command.back()), windows_path(output)});
  arguments.insert(arguments.end(), c.lines.begin(), c.lines.end());
  Screen pane(helper_command(target().console_typist, arguments), true);
  ASSERT_TRUE(pane.await("[exit ", 1)) << pane.text();
  EXPECT_NE(pane.text().find("exit 0, code pages " + c.code_page + " and " + c.code_page),
            std::string::npos)
      << pane.text();
  // The rows of the screen buffer are joined, since it breaks long lines.
  if (c.input.empty())
    EXPECT_EQ(read_file(output), conversation(c.replies));
  else
    EXPECT_EQ(without(read_file(output), "\n"), without(conversation(c.replies), "\r\n"));
  std::remove(output.c_str());
  std::remove((base + ".input").c_str());
}

const std::string emoji = "\U0001F600";

const Typed typed[] = {
    Typed{"EmojiArrivesAsUtf8", {"a" + emoji + "b", "!stop"}, {"a" + emoji + "b"}},
    // The console's code page holds none of these characters.
    Typed{"ScriptsAtCodePage437", {scripts + " " + emoji, "!stop"}, {scripts + " " + emoji}, "437"},
    // The program reads the console 4,096 UTF-16 units at a time: the high
    // surrogate ends one read, the low one starts the next.
    Typed{"EmojiAcrossTwoConsoleReads",
          {std::string(4095, 'x') + emoji, "!stop"},
          {std::string(4095, 'x') + emoji}},
    // The read after the carried high surrogate has one unit less room.
    Typed{"FullConsoleReadAfterACarriedSurrogate",
          {"\\4095*x" + emoji + "\\4096*y", "!stop"},
          {std::string(4095, 'x') + emoji + std::string(4096, 'y')}},
    // Six console reads of 4,096 units each come to 12,288 bytes, more than
    // the room left in the program's buffer for the sixth: none may be lost.
    Typed{"LineOfManyConsoleReads", {"\\24576*日", "!stop"}, {many("日", 24576)}},
    // After Ctrl-Z then Enter nothing more is read.
    Typed{"CtrlZEndsTheInput", {"bye\\z", "later", "!stop"}, {"bye"}},
    // The reply is written to the console in pieces of 4 KiB, and the first
    // ends with three of the emoji's four bytes.
    Typed{"EmojiAtTheEndOfAConsoleWrite",
          {},
          {std::string(4082, 'x') + emoji},
          "65001",
          std::string(4082, 'x') + emoji + "\n!stop\n"},
};

INSTANTIATE_TEST_SUITE_P(Console, TypedAtTheConsole, ::testing::ValuesIn(typed),
                         [](const auto& test) { return test.param.name; });

// Inputs made of the bytes that matter to the program, written in random
// pieces, must give the model's output.
TEST(Differential, RandomInputsInRandomPiecesMatchTheModel) {
  constexpr unsigned seed = 20261222;
  std::mt19937 random(seed);
  const std::vector<std::string> tokens = {"!stop",
                                           "!stop",
                                           "!sto",
                                           "top",
                                           "!",
                                           "\r",
                                           "\n",
                                           "\n",
                                           "\r\n",
                                           "\r\n",
                                           "\0"s,
                                           "\xff",
                                           " ",
                                           "hello",
                                           std::string(5000, 'z'),
                                           std::string(70000, 'y')};
  for (int round = 0; round < 150; ++round) {
    std::string input;
    const int length = std::uniform_int_distribution(0, 24)(random);
    for (int i = 0; i < length; ++i)
      input += tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(random)];
    Child child = start();
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t piece =
          std::uniform_int_distribution<std::size_t>(1, random() % 4 == 0 ? 20000 : 9)(random);
      child.send(std::string_view(input).substr(at, piece));
      at += piece;
    }
    const Result result = child.finish();
    ASSERT_EQ(result, ended(model(input)))
        << "seed " << seed << ", round " << round << ", input: " << ::testing::PrintToString(input);
  }
}

} // namespace
} // namespace tobrenzel_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tobrenzel_test::Target& target = tobrenzel_test::target();
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view option = argv[i];
    if (option == "--windows") {
      target.windows = true;
    } else if (option == "--emulated") {
      target.emulated = true;
    } else if (option.starts_with("--handle-driver=")) {
      target.handle_driver = option.substr(option.find('=') + 1);
    } else if (option.starts_with("--console-typist=")) {
      target.console_typist = option.substr(option.find('=') + 1);
    } else if (option.starts_with("--locales=")) {
      target.locales = option.substr(option.find('=') + 1);
    } else if (option.starts_with("--system-message=")) {
      target.system_message = option.substr(option.find('=') + 1);
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  target.command.assign(argv + std::min(i + 1, argc), argv + argc);
  if (target.command.empty() && !GTEST_FLAG_GET(list_tests)) {
    std::fprintf(stderr,
                 "usage: %s [gtest flags] [--windows | --emulated] [--handle-driver=EXE] "
                 "[--console-typist=EXE] [--locales=DIR] [--system-message=EXE] -- COMMAND...\n",
                 argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
