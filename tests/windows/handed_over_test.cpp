// Linux streams that Wine hands over to the Windows program as its standard
// handles, made by the test process: errors that Wine reports in words of
// its own.

#include "wine.h"

#include <sys/socket.h>

namespace tobrenzel_test {
namespace {

// A datagram socket whose peer has gone answers every write with
// ECONNREFUSED, which Wine reports as a general failure: nobody reads the
// output any more, and the program ends at once, its input still open.
TEST(HandedOver, DatagramSocketWhosePeerHasGoneEndsAtOnce) {
  Child child(target().command, Stream::pipe(), Stream::socket(SOCK_DGRAM));
  expect_output_while_waiting(child, opening());
  child.close_output();
  child.send("hello\n");
  EXPECT_EQ(child.await_exit(),
            (Result{opening(), on_target(diagnostic(cannot_write, "General failure")), "exit 1"}));
}

} // namespace
} // namespace tobrenzel_test
