// Black-box tests of the conversation: the built program is run through
// pipes, on a pseudo-terminal, in a terminal emulator's pane and with broken
// or non-blocking streams, and its whole output, standard error and exit
// status, or the whole screen, are compared with what a person or script
// must see.
//
// Usage: tobrenzel_tests [gtest flags] [--windows] [--locales=DIR]
//                        [--system-message=PROGRAM] -- COMMAND...
// --windows: the command is a Windows build (run under an emulator), whose
// output ends lines with CR LF and whose console has keys of its own; cases
// that need POSIX streams or signals are skipped.
// --locales, --system-message: the compiled locales (for LOCPATH) and the
// Windows program that prints a system message, for the diagnostics in
// other languages; without them those cases are skipped.

#include "process.h"
#include "screen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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

// Runs the command with at most this much address space, in KiB.
std::vector<std::string> with_memory_limit(int kib) {
  std::vector<std::string> command = {"sh", "-c",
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
      if (random() % 16 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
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
                 "usage: %s [gtest flags] [--windows] [--locales=DIR] "
                 "[--system-message=PROGRAM] -- COMMAND...\n",
                 argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
