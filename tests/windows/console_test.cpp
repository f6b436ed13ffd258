// The Windows program on Wine's console: keys typed into it by the console
// typist (console-typist.c), and what the program leaves in its screen
// buffer.

#include "../screen.h"
#include "wine.h"

namespace tobrenzel_test {
namespace {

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

class TypedAtTheConsole : public ::testing::TestWithParam<Typed> {};

std::string without(std::string text, std::string_view characters) {
  std::erase_if(text, [&](char c) { return characters.find(c) != std::string_view::npos; });
  return text;
}

TEST_P(TypedAtTheConsole, ArrivesWhole) {
  const Typed& c = GetParam();
  const TempFile output(c.name + ".txt");
  TempFile input(c.name + ".input");
  std::vector<std::string> arguments;
  if (!c.input.empty()) {
    ASSERT_TRUE(input.append(c.input));
    arguments = {"--input", windows_path(input.path()), "--screen"};
  }
  arguments.insert(arguments.end(), {c.code_page, windows_path(target().command.back()),
                                     windows_path(output.path())});
  arguments.insert(arguments.end(), c.lines.begin(), c.lines.end());
  Screen pane(helper_command(helpers().console_typist, arguments), true);
  ASSERT_TRUE(pane.await("[exit ", 1)) << pane.text();
  EXPECT_NE(pane.text().find("exit 0, code pages " + c.code_page + " and " + c.code_page),
            std::string::npos)
      << pane.text();
  // The rows of the screen buffer are joined, since it breaks long lines.
  if (c.input.empty())
    EXPECT_EQ(read_file(output.path()), conversation(c.replies));
  else
    EXPECT_EQ(without(read_file(output.path()), "\n"),
              without(conversation(c.replies), tobrenzel_model::windows_line_break));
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
    // Bytes that are not UTF-8 show as U+FFFD, one for each bad sequence,
    // never as nothing.
    Typed{"NotUtf8ShowsAsReplacementCharacters",
          {},
          {"caf\uFFFD \uFFFD\uFFFD ok \uFFFD"},
          "65001",
          "caf\xe9 \xff\xfe ok \xe6\x97\n!stop\n"},
};

INSTANTIATE_TEST_SUITE_P(Console, TypedAtTheConsole, ::testing::ValuesIn(typed),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace tobrenzel_test
