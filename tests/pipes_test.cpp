// The conversation through pipes, as scripts run the program: the table of
// written-out conversations in pieces, what shows while the program waits
// for more, readers that push back, packets, and random inputs against the
// model.

#include "target.h"

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/socket.h>
#include <thread>

using namespace std::string_literals;

namespace tobrenzel_test {
namespace {

constexpr std::size_t block = tobrenzel::block_size;

// The program takes no arguments: with any, options and the stop command
// among them, the conversation is the same as without.
TEST(Arguments, AreIgnored) {
  const std::vector<std::vector<std::string>> arguments = {
      {"--help"}, {"--version"}, {"-x"}, {"!stop"}, {"--", "-h", "--help", "-"}};
  for (const std::vector<std::string>& given : arguments) {
    std::vector<std::string> command = target().command;
    command.insert(command.end(), given.begin(), given.end());
    EXPECT_EQ(run(command, "hello\n!stop\n"), ended(conversation({"hello"})))
        << "arguments: " << ::testing::PrintToString(given);
  }
}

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

// The table of written-out conversations (arrivals.h), each piece sent
// once the program has answered all that came before it and waits, so that
// each lands in a read of its own, and a read that finds the pipe empty
// comes before each: on a pipe as a shell makes it, and on one that another
// program left non-blocking, which is waited on, not taken for a failed
// read or the end of input.
class InPieces : public ::testing::TestWithParam<tobrenzel_model::Arrival> {};

TEST_P(InPieces, EachPieceIsAnsweredBeforeTheNext) {
  const tobrenzel_model::Arrival& arrival = GetParam();
  for (const int flags : {0, O_NONBLOCK}) {
    SCOPED_TRACE(flags == 0 ? "on a pipe" : "on a non-blocking pipe");
    Child child(target().command, Stream::pipe(flags), Stream::pipe());
    send_each_piece_once_asleep(child, arrival.pieces);
    EXPECT_EQ(child.finish(), (Result{conversation(arrival.replies), "", arrival.status}));
  }
}

INSTANTIATE_TEST_SUITE_P(Written, InPieces, ::testing::ValuesIn(tobrenzel_model::arrivals()),
                         [](const auto& test) { return test.param.name; });

// An empty non-blocking input is waited on in poll, not read again and
// again: the program sleeps in its wait having used next to no processor
// time, where one that spins never sleeps.
TEST(WhileWaiting, EmptyNonBlockingInputIsWaitedOn) {
  Child child(target().command, Stream::pipe(O_NONBLOCK), Stream::pipe());
  expect_output_while_waiting(child, opening());
  EXPECT_TRUE(child.await_sleeping(std::chrono::milliseconds(200)))
      << "the program spins instead of waiting";
  EXPECT_EQ(child.finish(), ended(conversation({})));
}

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

// Input that a parent hands over in packets: a pipe in packet mode
// (O_DIRECT), whose packets are at most a page, and message sockets, whose
// every write of the test is one packet. A read with less room than a
// packet takes its first bytes, and the system drops the rest.
struct Packets {
  std::string name;
  Stream in;
  std::string input;
};

void PrintTo(const Packets& c, std::ostream* os) { *os << c.name; }

class InPackets : public ::testing::TestWithParam<Packets> {};

TEST_P(InPackets, LoseNothing) {
  const Packets& c = GetParam();
  Child child(target().command, c.in, Stream::pipe());
  EXPECT_TRUE(child.send(c.input));
  EXPECT_EQ(child.finish(), ended(model(c.input)));
}

const std::string hi_then_long_line = "hi\n" + std::string(block + block / 2, 'p') + "\n!stop\n";
// 20,000 short lines, in packets of a block, the largest that no read may
// cut, that end anywhere in a line.
const std::string short_lines = lines_of(20000, 22) + "!stop\n";

const Packets packet_cases[] = {
    Packets{"PacketModePipeLongLine", Stream::packet_pipe(4096), hi_then_long_line},
    Packets{"SeqpacketSocketLongLine", Stream::socket(SOCK_SEQPACKET, 4096), hi_then_long_line},
    Packets{"SeqpacketSocketShortLines", Stream::socket(SOCK_SEQPACKET, block), short_lines},
    // A datagram socket has no end that its peer can give: the stop
    // command ends the conversation.
    Packets{"DatagramSocketShortLines", Stream::socket(SOCK_DGRAM, block), short_lines},
    Packets{"StreamSocket", Stream::socket(SOCK_STREAM), hi_then_long_line},
};

INSTANTIATE_TEST_SUITE_P(PlatformStreams, InPackets, ::testing::ValuesIn(packet_cases),
                         [](const auto& test) { return test.param.name; });

// Output to a message socket: each write is one packet, and one larger than
// the socket carries whole is refused, so a long reply goes out in writes
// of a block.
TEST(LongLine, ComesBackWholeThroughAMessageSocket) {
  const std::string line(300000, 'm');
  Child child(target().command, Stream::pipe(), Stream::socket(SOCK_SEQPACKET));
  EXPECT_TRUE(child.send(line + "\n!stop\n"));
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
                                           std::string(block + 5000, 'y')};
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
