// The conversation of src/main.cpp over scripted streams: exact read
// boundaries, packets, short and failing writes, failed and interrupted
// reads, with no process, no pipe and no waiting. These tables prove the
// conversation; that the real platform files behave as the interface says
// (pipes, sockets, terminals, consoles, injected system call faults) is
// proved by the black-box tests beside tests/seam (pipes_test.cpp,
// terminal_test.cpp, faults_test.cpp and those of tests/windows).

#include "../arrivals.h"
#include "model.h"
#include "scripted_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace tobrenzel_seam {

// Found by GoogleTest beside Outcome.
void PrintTo(const Outcome& run, std::ostream* os) {
  *os << "status " << run.status << ", out " << ::testing::PrintToString(run.out) << ", err "
      << ::testing::PrintToString(run.err) << ", calls:";
  for (const Call& call : run.calls)
    *os << "\n  " << call;
}

namespace {

// text in packets of size bytes, the last one shorter.
std::vector<Read> packets(std::string_view text, std::size_t size) {
  std::vector<Read> reads;
  for (std::size_t at = 0; at < text.size(); at += size)
    reads.push_back(packet(std::string(text.substr(at, size))));
  return reads;
}

// count lines of 22 bytes each, their line feeds included, and their replies.
std::string numbered_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    lines += "message " + std::string(5 - number.size(), '0') + number + " of many\n";
  }
  return lines;
}

std::string replies_to(std::string_view lines) {
  std::string replies;
  for (std::size_t at = 0, lf; (lf = lines.find('\n', at)) != std::string_view::npos; at = lf + 1)
    replies += reply(lines.substr(at, lf - at));
  return replies;
}

constexpr std::size_t block = tobrenzel::block_size;
const std::string long_line(block + block / 2, 'p');
const std::string many_lines = numbered_lines(20000);

struct Row {
  std::string name;
  Script script;
  std::string out;
  std::string err = {};
  std::string status = "exit 0";
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Scripted : public ::testing::TestWithParam<Row> {};

// The exact transcript, and every rule of the model besides.
TEST_P(Scripted, GivesTheExactTranscript) {
  const Row& row = GetParam();
  const Outcome run = converse(row.script);
  EXPECT_EQ(run.out, row.out) << ::testing::PrintToString(run);
  EXPECT_EQ(run.err, row.err);
  EXPECT_EQ(run.status, row.status);
  EXPECT_EQ(check(row.script, run), "") << ::testing::PrintToString(run);
}

const std::string done = farewell.data();
const std::string no_space_diagnostic = diagnostic(cannot_write, no_space);

// Read boundaries: wherever the input is cut, the same conversation. The
// table of written-out conversations, which the pipes suite sends through
// pipes on every target too, each piece as a read of its own.
const std::vector<Row> written_rows = [] {
  std::vector<Row> rows;
  for (const tobrenzel_model::Arrival& arrival : tobrenzel_model::arrivals()) {
    Script script;
    for (const std::string& piece : arrival.pieces)
      script.reads.push_back(bytes(piece));
    std::string out = opening();
    for (const std::string& line : arrival.replies)
      out += reply(line);
    rows.push_back(Row{arrival.name, script, out + done, "", arrival.status});
  }
  return rows;
}();

INSTANTIATE_TEST_SUITE_P(Written, Scripted, ::testing::ValuesIn(written_rows),
                         [](const auto& test) { return test.param.name; });

// What only a script can give: more after the end of input.
const Row boundaries[] = {
    Row{"NothingIsReadAfterTheEnd",
        {{bytes("a\n"), end_of_input(), bytes("never\n")}},
        opening() + reply("a") + done},
};

INSTANTIATE_TEST_SUITE_P(Boundaries, Scripted, ::testing::ValuesIn(boundaries),
                         [](const auto& test) { return test.param.name; });

// Input in packets, as a pipe in packet mode and a message socket deliver
// it: a read with less room than a packet would lose the rest of it. No
// packet of up to a block is cut, wherever the lines end.
const Row packet_rows[] = {
    Row{"LongLineInPacketsOf4KiB",
        {packets("hi\n" + long_line + "\n!stop\n", 4096)},
        opening() + reply("hi") + reply(long_line) + done},
    Row{"ShortLinesInPacketsOfABlock",
        {packets(many_lines, block)},
        opening() + replies_to(many_lines) + done},
    Row{"PacketsOfEveryFewBytes",
        {packets("one\ntwo\r\nthree\n!st" + std::string(block, 'o') + "\n!stop\n", 7)},
        opening() + reply("one") + reply("two") + reply("three") +
            reply("!st" + std::string(block, 'o')) + done},
    // Larger than any read is offered: what is beyond its first block is
    // lost, as the platform drops it, its line feed here too.
    Row{"PacketLargerThanABlock",
        {{packet(std::string(2 * block, 'q') + "\n"), packet("!stop\n"), packet("!stop\n")}},
        opening() + reply(std::string(block, 'q') + "!stop") + done},
};

INSTANTIATE_TEST_SUITE_P(Packets, Scripted, ::testing::ValuesIn(packet_rows),
                         [](const auto& test) { return test.param.name; });

// Writes that take less than they are given: nothing is lost.
const Row short_writes[] = {
    Row{"ShortWriteInTheMiddleOfAReply",
        {{bytes("hello\n"), bytes("!stop\n")}, {all(), part(13), part(1)}},
        opening() + reply("hello") + done},
    Row{"EveryWriteOneByte",
        {{bytes("a\nb\n")}, std::vector<Write>(200, part(1))},
        opening() + reply("a") + reply("b") + done},
    Row{"ReplyLongerThanTheOutputBufferInShortWrites",
        {{bytes(std::string(2 * block, 'r') + "\n")}, {all(), part(4096), part(1), part(block)}},
        opening() + reply(std::string(2 * block, 'r')) + done},
};

INSTANTIATE_TEST_SUITE_P(ShortWrites, Scripted, ::testing::ValuesIn(short_writes),
                         [](const auto& test) { return test.param.name; });

// Failures: after the first failed write nothing more is written, so the
// reader holds a clean beginning; every failure is named once, at the end,
// and the status is 1.
const Row failures[] = {
    Row{"WriteFailsOnceInTheMiddle",
        {{bytes("a\n"), bytes("b\n"), bytes("c\n")}, {all(), fails(no_space)}},
        opening(),
        no_space_diagnostic,
        "exit 1"},
    Row{"WriteFailsAfterAShortWrite",
        {{bytes("hello\n"), bytes("b\n")}, {all(), part(3), fails(no_space)}},
        opening() + "Tob",
        no_space_diagnostic,
        "exit 1"},
    Row{"FirstWriteFails", {{bytes("a\n")}, {fails(no_space)}}, "", no_space_diagnostic, "exit 1"},
    // Once nobody reads the output there is nobody to talk to: no more reads,
    // also when the full buffer's write finds that out while input is ready.
    Row{"ReaderGoneStopsTheReading",
        {{bytes("a\n"), bytes("b\n")}, {all(), fails(reader_gone)}},
        opening(),
        diagnostic(cannot_write, reader_gone),
        "exit 1"},
    Row{"ReaderGoneWhileInputIsReadyStopsTheReading",
        {{ready(bytes(many_lines)), ready(bytes("a\n")), bytes("b\n")}, {fails(reader_gone)}},
        "",
        diagnostic(cannot_write, reader_gone),
        "exit 1"},
    Row{"ErrorOnTheFirstRead",
        {{read_error(io_error)}},
        opening(),
        diagnostic(cannot_read, io_error),
        "exit 1"},
    Row{"ErrorOnTheThirdRead",
        {{bytes("a\n"), bytes("b"), read_error(io_error), bytes("never\n")}},
        opening() + reply("a"),
        diagnostic(cannot_read, io_error),
        "exit 1"},
    Row{"WriteFailsThenReadFails",
        {{bytes("a\n"), read_error(io_error)}, {all(), fails(no_space)}},
        opening(),
        no_space_diagnostic + diagnostic(cannot_read, io_error),
        "exit 1"},
    // A write of the full buffer that fails while input is ready comes
    // before the read that fails after it; so do the replies still pending
    // at a failed read, which answer the lines before it.
    Row{"WriteFailsWhileInputIsReadyThenReadFails",
        {{ready(bytes(many_lines)), read_error(io_error)}, {fails(no_space)}},
        "",
        no_space_diagnostic + diagnostic(cannot_read, io_error),
        "exit 1"},
    Row{"RepliesPendingAtAFailedReadFailFirst",
        {{ready(bytes("a\n")), ready(read_error(io_error))}, {fails(no_space)}},
        "",
        no_space_diagnostic + diagnostic(cannot_read, io_error),
        "exit 1"},
    // The diagnostics come in the order of the failures: the read's, then
    // the close's, which comes after it.
    Row{"ReadFailsThenCloseFails",
        {{bytes("a\n"), read_error(io_error)}, {}, {}, no_space},
        opening() + reply("a"),
        diagnostic(cannot_read, io_error) + no_space_diagnostic,
        "exit 1"},
    Row{"CloseFails",
        {{bytes("a\n")}, {}, {}, io_error},
        opening() + reply("a") + done,
        diagnostic(cannot_write, io_error),
        "exit 1"},
    // The diagnostic goes the way standard output goes: a short write of
    // standard error loses nothing, a failed one loses the line but not the
    // status.
    Row{"DiagnosticInShortWrites",
        {{read_error(io_error)}, {}, {part(4), part(1), part(7)}},
        opening(),
        diagnostic(cannot_read, io_error),
        "exit 1"},
    Row{"DiagnosticLost", {{read_error(io_error)}, {}, {fails(io_error)}}, opening(), "", "exit 1"},
    // An interrupt ends the program at once: no farewell, no diagnostic.
    Row{"InterruptedRead",
        {{bytes("a\n"), bytes("half"), interrupt(), bytes("never\n")}},
        opening() + reply("a"),
        "",
        "interrupted"},
    // The replies to the lines before the interrupt are not lost with it.
    Row{"InterruptedReadWithRepliesPending",
        {{ready(bytes("a\nhalf")), ready(interrupt())}},
        opening() + reply("a"),
        "",
        "interrupted"},
};

INSTANTIATE_TEST_SUITE_P(Failures, Scripted, ::testing::ValuesIn(failures),
                         [](const auto& test) { return test.param.name; });

// Every pending byte is written before each read that may wait for the
// person or program at the other end, and only then: while input is ready,
// the replies gather. The calls, in order.
TEST(CallOrder, EveryPendingByteIsWrittenBeforeEachReadThatMayWait) {
  const Script script{{ready(bytes("one\n")), bytes("two\nthree\n"), ready(bytes("fo")),
                       bytes("ur\n"), ready(bytes("!stop\n"))}};
  const Outcome run = converse(script);
  auto write = [](std::string text) { return Call(Call::Kind::write, {}, std::move(text)); };
  auto read = [](std::string text) { return Call(Call::Kind::read, {}, std::move(text)); };
  const std::vector<Call> expected = {
      read("one\n"),
      write(opening() + reply("one")),
      read("two\nthree\n"),
      read("fo"),
      // Two replies, one write.
      write(reply("two") + reply("three")),
      read("ur\n"),
      read("!stop\n"),
      write(reply("four") + done),
      Call(Call::Kind::close),
  };
  ASSERT_EQ(run.calls.size(), expected.size()) << ::testing::PrintToString(run);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.calls[i].kind, expected[i].kind) << "call " << i;
    EXPECT_EQ(run.calls[i].bytes, expected[i].bytes) << "call " << i;
  }
  EXPECT_EQ(check(script, run), "") << ::testing::PrintToString(run);
}

} // namespace
} // namespace tobrenzel_seam
