// Diagnostics of the Windows program in the user's language, beside the
// system's own message in it (system-message.c).

#include "../screen.h"
#include "wine.h"

namespace tobrenzel_test {
namespace {

// Diagnostics in the user's language, under Wine's system messages in it:
// UTF-8 in a pipe, and readable text on Wine's console in a terminal.
class InLanguage : public ::testing::TestWithParam<std::string> {
protected:
  // The command line of the program under test, in the locale under test.
  std::vector<std::string> in_locale(std::vector<std::string> command) const {
    std::vector<std::string> result = {"env", "LANG=" + GetParam(), "LC_ALL=" + GetParam(),
                                       "LOCPATH=" + helpers().locales};
    result.insert(result.end(), command.begin(), command.end());
    return result;
  }

  // The reader-gone diagnostic that FormatMessageW's text makes in this
  // locale: the system's message ends in a full stop and a line break,
  // which a diagnostic leaves out, since it ends in a line break of its own.
  std::string expected_diagnostic() const {
    // The error Wine gives a write to a pipe with no reader.
    const std::vector<std::string> helper =
        helper_command(helpers().system_message, {std::to_string(233)});
    const Result message = run(in_locale(helper), "");
    EXPECT_EQ(message.status, "exit 0") << message.err;
    std::string text = message.out;
    constexpr std::string_view ending = ".\r\n";
    EXPECT_TRUE(text.ends_with(ending)) << ::testing::PrintToString(text);
    if (text.ends_with(ending))
      text.resize(text.size() - ending.size());
    EXPECT_NE(text, "Pipe not connected") << "the locale " << GetParam() << " did not take";
    return diagnostic(cannot_write, text);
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
  send_until_refused(child);
  const Result result = child.await_exit();
  EXPECT_TRUE(valid_utf8(result.err)) << ::testing::PrintToString(result.err);
  EXPECT_EQ(result, (Result{"", on_target(expected), "exit 1"}));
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
  EXPECT_EQ(pane.text(), expected + "status 1\n\n[exit 0]");
}

INSTANTIATE_TEST_SUITE_P(Diagnostic, InLanguage, ::testing::Values("ru_RU.UTF-8", "fr_FR.UTF-8"),
                         [](const auto& test) {
                           return test.param.substr(0, test.param.find('.'));
                         });

} // namespace
} // namespace tobrenzel_test
