// What every black-box test of the program shares: the target under test as
// the command line gave it, the transcript that it must write (the model of
// transcript.h, with the target's line breaks), and files of a test's own
// that go when it does.
#pragma once

#include "arrivals.h"
#include "process.h"
#include "sanitized.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tobrenzel_test {

using tobrenzel_model::cannot_read;
using tobrenzel_model::cannot_write;
using tobrenzel_model::diagnostic;
using tobrenzel_model::farewell;
using tobrenzel_model::lines_of;

// The program under test and the tools around it, from the command line
// (see target.cpp).
struct Target {
  std::vector<std::string> command;
  bool windows = false;
  bool emulated = false; // another processor's program, run by an emulator
  std::string strace;    // the strace the build found, or none
};

Target& target();

// An option of one test program's own, "--NAME=VALUE", which sets value.
// A program registers its options with objects of this type at namespace
// scope, before main reads the command line.
struct OwnOption {
  OwnOption(std::string_view name, std::string& value);
};

#define SKIP_ON_WINDOWS(why)                                                                       \
  do {                                                                                             \
    if (::tobrenzel_test::target().windows)                                                        \
      GTEST_SKIP() << why;                                                                         \
  } while (false)

// Skips a case that the sanitizers cannot run (sanitized.h).
#ifdef TOBRENZEL_SANITIZED
#define SKIP_UNDER_SANITIZERS(why) GTEST_SKIP() << why
#else
#define SKIP_UNDER_SANITIZERS(why) static_cast<void>(0)
#endif

// Text with its line breaks as the program under test writes them.
std::string on_target(std::string_view text);

// The first bytes of every conversation: the greeting and the first prompt.
std::string opening();

// The whole output of a conversation with these replies that ends with the
// farewell, by the stop command or at end of input.
std::string conversation(const std::vector<std::string>& replies);

// What the conversation must be for any input.
std::string model(std::string_view input);

// What the program must have written, and no more, while it waits for the
// rest of an input of which this much has arrived.
std::string model_so_far(std::string_view input);

inline Result ended(std::string out) { return {std::move(out), "", "exit 0"}; }

// The program under test, on pipes.
Child start();

// Waits until the program has written exactly expected, and no more for now.
void expect_output_while_waiting(Child& child, const std::string& expected);

// Sends each piece once the program has written all that the model owes
// for the input before it and sleeps in its read, so that every read before
// a piece has found nothing; nothing is sent after the stop command.
void send_each_piece_once_asleep(Child& child, const std::vector<std::string>& pieces);

// Sends a child whose output nobody reads a line at a time, as a person
// types, until it takes no more (it has ended): its reply to one of them
// finds the reader gone.
void send_until_refused(Child& child);

// text, count times.
std::string many(std::string_view text, std::size_t count);

// Text in several scripts, as people type it.
inline const std::string scripts = "grüß dich, café, 日本語, Ελληνικά";

// The whole of a file, or nothing when it cannot be read.
std::string read_file(const std::string& path);

// A path of the test's own in the temporary folder, whose file is removed
// when the object goes, whether the test passed or not.
class TempFile {
public:
  explicit TempFile(std::string_view name);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Adds text to the end of the file; false when it could not.
  bool append(std::string_view text);
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

// A regular file whose read waits for what arrives, as on a network or
// FUSE file system, though poll calls it ready: the one file of a FUSE file
// system of the tests' own (the fixture fuse-file.cpp, run from program),
// mounted in a folder of the test's own and unmounted however the test
// ends. Its bytes are those sent; end() is the end of the file.
class WaitingFile {
public:
  explicit WaitingFile(const std::string& program);
  WaitingFile(const WaitingFile&) = delete;
  WaitingFile& operator=(const WaitingFile&) = delete;
  ~WaitingFile();

  // False where FUSE cannot mount here.
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  bool send(std::string_view bytes) { return file_system_.send(bytes); }
  void end() { file_system_.close_input(); }

  // Ends the file when it goes: declared after the program that reads the
  // file, it ends the file first, since a read of it that waits cannot be
  // killed.
  struct EndsFirst {
    WaitingFile& file;
    ~EndsFirst() { file.end(); }
  };

private:
  TempFile folder_;
  std::string path_;
  Child file_system_;
  bool mounted_ = false;
};

} // namespace tobrenzel_test
