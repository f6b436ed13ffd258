// Standard handles that Windows parents make, given to the Windows program
// under Wine by the handle driver (handle-driver.c).

#include "wine.h"

namespace tobrenzel_test {
namespace {

// Standard handles that a Windows parent makes itself, given to the program
// by the handle driver, which passes the conversation through: pipes made
// with CreatePipe, named pipes, blocking and PIPE_NOWAIT, a file,
// NUL and a socket; input sent in pieces with pauses, with empty writes
// between them, or each after the prompt, output read late or not at all.
struct Handles {
  std::string name;
  std::vector<std::string> options; // the driver's
  std::string input;
  std::vector<std::string> replies; // of a conversation that ends with the farewell
  bool output_seen = true;          // false: the output goes nowhere the test sees
  std::string err = {};             // with LF line breaks
  std::string status = "exit 0";
  std::string rest = {}; // what the driver reads on from the input file after the program
  // Shell commands that make what the driver opens, run first; where they
  // cannot, they exit 77, and the row is skipped.
  std::string setup = {};
};

void PrintTo(const Handles& c, std::ostream* os) { *os << c.name; }

class WindowsHandles : public ::testing::TestWithParam<Handles> {};
TEST_P(WindowsHandles, CarryTheConversation) {
  const Handles& c = GetParam();
  std::vector<std::string> arguments = c.options;
  arguments.push_back(windows_path(target().command.back()));
  // A program that answers its own replies in a file stops at this limit
  // on the size of the files it writes, before it fills the disk.
  std::vector<std::string> command = {"sh", "-c", "ulimit -f 2048 && exec \"$@\"", "sh"};
  if (!c.setup.empty())
    command[2] = c.setup + " && ulimit -f 2048 && \"$@\"";
  const std::vector<std::string> driver = helper_command(helpers().handle_driver, arguments);
  command.insert(command.end(), driver.begin(), driver.end());
  const Result expected = {(c.output_seen ? conversation(c.replies) : "") + c.rest,
                           on_target(c.err), c.status};
  const Result result = run(command, c.input);
  if (result.status == "exit 77")
    GTEST_SKIP() << "cannot make what the row opens: " << result.err;
  EXPECT_EQ(result, expected);
}

std::vector<std::string> numbered_replies(int count) {
  std::vector<std::string> replies;
  for (int i = 0; i < count; ++i)
    replies.push_back("message " + std::to_string(i) + " of many");
  return replies;
}

// The lines that these replies answer.
std::string input_for(const std::vector<std::string>& replies) {
  std::string text;
  for (const std::string& reply : replies)
    text += reply + "\n";
  return text;
}

const std::string input_is_output = diagnostic(cannot_read, tobrenzel_model::same_file);

// Far more than the 4 KiB that the driver's named pipes hold.
const std::vector<std::string> many_replies = numbered_replies(40000);
const std::string many_lines = input_for(many_replies);

// Lines of 22 bytes each, so that messages can hold whole lines.
std::vector<std::string> padded_replies(int count) {
  std::vector<std::string> replies;
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    replies.push_back("message " + std::string(5 - number.size(), '0') + number + " of many");
  }
  return replies;
}

constexpr std::size_t block = tobrenzel::block_size;
// Enough of those lines to fill two blocks.
constexpr int two_blocks_of_lines = static_cast<int>(2 * block / 22);

// 20,000 good lines, then one that with its line feed is two blocks long.
const std::vector<std::string> good_then_long = [] {
  std::vector<std::string> replies = padded_replies(20000);
  replies.emplace_back(2 * block - 1, 'm');
  return replies;
}();

// Two nodes, in and out, of one loop device on a file of 4 KiB, in a folder
// of their own that goes with the loop device once the driver has ended.
const std::string two_nodes_of_one_device =
    "folder=$(mktemp -d) && trap 'rm -r \"$folder\"' EXIT && cd \"$folder\" && "
    "truncate -s 4096 disk && device=$(losetup --find --show disk 2>/dev/null) || exit 77; "
    "trap 'losetup -d \"$device\"; rm -r \"$folder\"' EXIT; "
    "mknod in b $(stat -c '0x%t 0x%T' \"$device\") && mknod out b $(stat -c '0x%t 0x%T' in)";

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
    // A driver that sends each line only once it has seen the prompt, as a
    // person or an expect script does: the prompt is written before the
    // program waits on the empty pipe, or the driver ends it after its
    // patience and the status tells.
    Handles{"AnonymousPipeLineAfterEachPrompt",
            {"--prompt", "--piece", "6"},
            "hello\nworld\n!stop\n",
            {"hello", "world"}},
    Handles{"NamedPipeLineAfterEachPrompt",
            {"--in", "named", "--prompt", "--piece", "6"},
            "hello\nworld\n!stop\n",
            {"hello", "world"}},
    // An empty PIPE_NOWAIT pipe is waited on, not taken for a failed read.
    // That such waits do not spin is counted by check-waits: under Wine the
    // cost of a spin falls on the Wine server, and the program's own
    // processor time, which the driver could limit, does not show it.
    Handles{"NowaitInputInPieces",
            {"--in", "nowait", "--piece", "3", "--pause", "100"},
            "hello\nworld\n!stop\n",
            {"hello", "world"}},
    // A full PIPE_NOWAIT pipe takes nothing and reports no error; the rest
    // goes out once the reader comes.
    Handles{"NowaitOutputToLateReader",
            {"--out", "nowait", "--late", "1000"},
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
            {"--in", "message", "--piece", "200x2200," + std::to_string(2 * block)},
            input_for(good_then_long),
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
    // The input file opened again, for appending, as standard output. The
    // driver makes the program's GetFileInformationByHandleEx fail, as
    // FileIdInfo fails on Windows 7, where the volume serial number and
    // file index tell the file; with GetFileInformationByHandle failing
    // too, the program cannot tell, and refuses two files with the error.
    Handles{"SameFileRefused",
            {"--in", "file", "--out", "same"},
            "hello\n",
            {},
            false,
            input_is_output,
            "exit 1"},
    Handles{"SameFileRefusedWithoutFileIds",
            {"--in", "file", "--out", "same", "--fail-queries", "1"},
            "hello\n",
            {},
            false,
            input_is_output,
            "exit 1"},
    Handles{"FilesWithoutFileIds",
            {"--in", "file", "--out", "file", "--fail-queries", "1"},
            "hello\n!stop\n",
            {"hello"}},
    Handles{"FilesUnknownAreRefused",
            {"--in", "file", "--out", "file", "--fail-queries", "2"},
            "hello\n",
            {},
            false,
            diagnostic(cannot_read, "Invalid parameter"),
            "exit 1"},
    // The input file is left just after the end-of-input byte, for the
    // next reader of the handle that the parent shares with the program,
    // also when the byte comes in a later read of the program's.
    Handles{"FileRestAfterCtrlZIsLeft",
            {"--in", "file", "--rest"},
            "one\r\ntwo\x1arest\r\nmore",
            {"one", "two"},
            true,
            {},
            "exit 0",
            "rest\r\nmore"},
    Handles{"FileRestAfterCtrlZInALaterBlockIsLeft",
            {"--in", "file", "--rest"},
            input_for(padded_replies(two_blocks_of_lines)) + "\x1arest\r\nmore",
            padded_replies(two_blocks_of_lines),
            true,
            {},
            "exit 0",
            "rest\r\nmore"},
    // So is it just after the stop line (the left-input row of the black-box
    // suite), also when an end-of-input byte that the program read follows
    // it.
    Handles{"FileRestAfterStopBeforeCtrlZIsLeft",
            {"--in", "file", "--rest"},
            "one\r\n!stop\r\nXY\x1arest",
            {"one"},
            true,
            {},
            "exit 0",
            "XY\x1arest"},
    // A datagram carries at most 65,507 bytes over IPv4, less than one of
    // the program's blocks: the writes get smaller until one goes.
    Handles{"DatagramSocketOutputTakesLessThanABlock",
            {"--out", "udp"},
            input_for({std::string(block + block / 2, 'm'), "short"}),
            {std::string(block + block / 2, 'm'), "short"}},
    // A block device is the device it names, whatever its node; the
    // device's data, which a loop would destroy, is refused as a file is,
    // also where the system cannot say which device a handle names.
    Handles{"TwoNodesOfOneBlockDeviceRefused",
            {"--in-path", "in", "--out-path", "out"},
            "hello\n",
            {},
            false,
            input_is_output,
            "exit 1",
            {},
            two_nodes_of_one_device},
    Handles{"BlockDeviceUnknownRefused",
            {"--in-path", "in", "--out-path", "out", "--fail-call", "DeviceIoControl"},
            "hello\n",
            {},
            false,
            diagnostic(cannot_read, "Invalid parameter"),
            "exit 1",
            {},
            two_nodes_of_one_device},
    Handles{"NulInput", {"--in", "nul"}, "hello\n", {}},
    Handles{"NulOutput", {"--out", "nul"}, "hello\n!stop\n", {}, false},
    // A CreatePipe pipe whose reader is gone fails the write with
    // ERROR_NO_DATA: the program ends at once, though its input stays open.
    Handles{"ReaderGoneEndsAtOnce",
            {"--out", "gone", "--hold"},
            "hello\n",
            {},
            false,
            diagnostic(cannot_write, "Pipe closed"),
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

} // namespace
} // namespace tobrenzel_test
