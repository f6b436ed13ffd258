// Standard streams that answer as no pipe does: a sound connection for
// which poll reports an error all the time, a message socket that carries
// less than a block in one message, a regular file whose read waits; and a
// file that the program leaves where its conversation ended, for whoever
// reads it next.

#include "target.h"

#include <fcntl.h>
#include <unistd.h>

namespace tobrenzel_test {
namespace {

// A non-blocking TCP connection whose transmit timestamps wait on its
// error queue, as a network daemon may hand it over: poll reports POLLERR
// for as long as they stay, though the peer is there and the connection
// sound. Only a transfer's own error says that the peer has left.
Stream timestamped_connection() {
  Stream stream = Stream::tcp(true);
  stream.flags = O_NONBLOCK;
  return stream;
}

// One connection on both sides, the daemon's way. The program waits for
// each line asleep, though poll does not.
TEST(Sockets, TimestampedConnectionOnBothSidesCarriesTheConversation) {
  SKIP_ON_WINDOWS("the Windows program's sockets are another platform's");
  Child child(target().command, timestamped_connection(), Stream::input());
  send_each_piece_once_asleep(child, {"hello\n", "!stop\n"});
  EXPECT_EQ(child.finish(), ended(conversation({"hello"})));
}

// As standard output alone: a conversation far longer than the connection
// holds goes out whole while its reader takes it.
TEST(Sockets, TimestampedConnectionAsOutputTakesALongConversation) {
  SKIP_ON_WINDOWS("the Windows program's sockets are another platform's");
  const std::string input = lines_of(1 << 18, 64) + "!stop\n";
  Child child(target().command, Stream::pipe(), timestamped_connection());
  EXPECT_TRUE(child.send(input));
  EXPECT_EQ(child.finish(), ended(model(input)));
}

// A connected UDP socket takes no datagram larger than UDP carries, less
// than a block: a long reply still reaches it whole, in smaller ones.
TEST(Sockets, DatagramSocketAsOutputGetsALongReplyWhole) {
  const std::string input = std::string(200000, 'u') + "\n!stop\n";
  const std::string expected = model(input);
  Child child(target().command, Stream::pipe(), Stream::udp());
  EXPECT_TRUE(child.send(input));
  child.close_input();
  EXPECT_TRUE(child.await_output(expected.size(), Clock::now() + patience))
      << child.out().size() << " bytes of " << expected.size() << " arrived";
  child.close_output();
  EXPECT_EQ(child.await_exit(), ended(expected));
}

// A regular file whose read waits for what its file system has yet to
// get, as on a network or FUSE file system, though poll calls it ready: the
// program writes all it owes before each read, so that the peer who sends
// each line once it sees the prompt gets it.
TEST(Files, FileWhoseReadWaitsHasEachPromptOut) {
  SKIP_ON_WINDOWS("under Wine a read of a regular file waits until its count is filled "
                  "(the Windows suite's row of this file)");
#ifndef TOBRENZEL_FUSE_FILE
  GTEST_SKIP() << "the build found no libfuse3";
#else
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a FUSE file system needs root";
  WaitingFile file(TOBRENZEL_FUSE_FILE);
  if (!file.mounted())
    GTEST_SKIP() << "FUSE cannot mount here";
  Child child(target().command, Stream::file(file.path(), O_RDONLY), Stream::pipe());
  const WaitingFile::EndsFirst ends_first{file};
  std::string sent;
  for (const std::string piece : {"hello\n", "grüß dich\n", "!stop\n"}) {
    expect_output_while_waiting(child, model_so_far(sent));
    ASSERT_TRUE(file.send(piece));
    sent += piece;
  }
  EXPECT_EQ(child.finish(), ended(model(sent)));
#endif
}

// A script may read on after the program, from the same open file: the
// program reads in blocks, but leaves the file just after its stop line,
// whatever ends that line and however much of the file it has read. So it
// does with each kind of input that can go back: a regular file, and as
// root a block device, a loop device on such a file. The shell opens the
// kind on $0, the file, as $in, or exits 77 where it cannot.
struct Rewindable {
  std::string name;
  std::string open;
  std::string close;
  bool needs_root = false;
};

void PrintTo(const Rewindable& c, std::ostream* os) { *os << c.name; }

class LeftInput : public ::testing::TestWithParam<Rewindable> {};

TEST_P(LeftInput, IsLeftJustAfterTheStopLine) {
  const Rewindable& c = GetParam();
  if (c.needs_root) {
    SKIP_ON_WINDOWS("a block device is the Linux side's");
    if (geteuid() != 0)
      GTEST_SKIP() << "attaching a loop device needs root";
  }
  const std::string after = "after\n" + lines_of(4096, 40) + "the last";
  for (const std::string stop : {"!stop\n", "!stop\r\n"}) {
    TempFile file("left.in");
    // A loop device holds whole sectors of its file.
    ASSERT_TRUE(file.append("hello\n" + stop + after + std::string(4096, 'z')));
    std::vector<std::string> command = {
        "sh", "-c",
        c.open + "; { \"$@\" >/dev/null; head -c " + std::to_string(after.size()) +
            "; } <\"$in\"; s=$?; " + c.close + "; exit $s",
        file.path()};
    command.insert(command.end(), target().command.begin(), target().command.end());
    const Result result = run(command, "");
    if (result.status == "exit 77")
      GTEST_SKIP() << c.name << " cannot be made here";
    EXPECT_EQ(result, ended(after)) << ::testing::PrintToString(stop);
  }
}

const Rewindable rewindables[] = {
    Rewindable{"File", "in=$0", ":"},
    Rewindable{"BlockDevice", "in=$(losetup --find --show \"$0\" 2>/dev/null) || exit 77",
               "losetup -d \"$in\"", true},
};

INSTANTIATE_TEST_SUITE_P(Rewindable, LeftInput, ::testing::ValuesIn(rewindables),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace tobrenzel_test
