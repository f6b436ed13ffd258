// Usage: TESTS [gtest flags] [--windows | --emulated] [--strace=PATH]
//        [--NAME=VALUE...] -- COMMAND...
// --windows: the command is a Windows build (run under an emulator), whose
// output ends lines with CR LF and whose console has keys of its own; cases
// that need POSIX streams or signals are skipped.
// --emulated: the command runs a Linux build for another processor under
// QEMU's user-mode emulation; memory limits are set through the emulator.
// --strace: the strace that puts faults into the program's system calls;
// without it those cases are skipped.
// --NAME=VALUE: the test program's own options (OwnOption), as the Windows
// suites take their helpers.

#include "target.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tobrenzel_test {

Target& target() {
  static Target value;
  return value;
}

namespace {

// A local static, because OwnOption objects in other source files register before main, in an
// order the language does not fix. The list holds pointers, so the strings must outlive the
// reading of the command line.
std::vector<std::pair<std::string_view, std::string*>>& own_options() {
  static std::vector<std::pair<std::string_view, std::string*>> options;
  return options;
}

} // namespace

OwnOption::OwnOption(std::string_view name, std::string& value) {
  own_options().emplace_back(name, &value);
}

std::string on_target(std::string_view text) {
  if (!target().windows)
    return std::string(text);
  std::string result;
  for (const char c : text) {
    if (c == tobrenzel_model::line_break.front())
      result += tobrenzel_model::windows_line_break;
    else
      result += c;
  }
  return result;
}

std::string opening() { return on_target(tobrenzel_model::opening()); }

std::string conversation(const std::vector<std::string>& replies) {
  std::string text = tobrenzel_model::opening();
  for (const std::string& reply : replies)
    text += tobrenzel_model::reply(reply);
  text += farewell;
  return on_target(text);
}

std::string model(std::string_view input) {
  return on_target(tobrenzel_model::transcript(input, true));
}

// A line without its line feed has no reply yet, so the input is cut after its last one: for
// "hi\nyo" the model answers "hi" alone. The farewell that the model then adds is cut off again,
// so input must not hold the stop command.
std::string model_so_far(std::string_view input) {
  const std::size_t lf = input.rfind('\n');
  std::string text = model(input.substr(0, lf == std::string_view::npos ? 0 : lf + 1));
  text.resize(text.size() - farewell.size());
  return text;
}

Child start() { return Child(target().command, Stream::pipe(), Stream::pipe()); }

void expect_output_while_waiting(Child& child, const std::string& expected) {
  const bool arrived = child.await_output(expected.size(), Clock::now() + patience);
  EXPECT_TRUE(arrived) << "output so far: " << ::testing::PrintToString(child.out());
  EXPECT_EQ(child.out(), expected);
}

void send_each_piece_once_asleep(Child& child, const std::vector<std::string>& pieces) {
  std::string input;
  for (const std::string& piece : pieces) {
    // Checked first, since model_so_far would drop the farewell that the stop command brings.
    bool stopped = false;
    tobrenzel_model::transcript(input, false, &stopped);
    if (stopped)
      return;
    expect_output_while_waiting(child, model_so_far(input));
    ASSERT_TRUE(child.await_sleeping(std::chrono::milliseconds(500)))
        << "the program does not wait for the next piece";
    ASSERT_TRUE(child.send(piece));
    input += piece;
  }
}

// The bound of 100 lines, a millisecond or more apart, ends the loop even when the child goes on
// reading.
void send_until_refused(Child& child) {
  for (int i = 0; i < 100 && child.send("hello\n"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string many(std::string_view text, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i)
    result += text;
  return result;
}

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

// The process ID keeps apart test programs that run at once; within one program, equal names mean
// the same file. Nothing is created here.
TempFile::TempFile(std::string_view name)
    : path_(::testing::TempDir() + "tobrenzel-" + std::to_string(getpid()) + "-" +
            std::string(name)) {}

// On POSIX, remove also deletes an empty folder, which is how WaitingFile's folder_ goes.
TempFile::~TempFile() { std::remove(path_.c_str()); }

namespace {

// The folder that a file system is mounted on, made before it.
const std::string& made_folder(const TempFile& folder) {
  mkdir(folder.path().c_str(), 0700);
  return folder.path();
}

} // namespace

// Members are set up in the order the class declares them, so made_folder has run before the
// program is started on that folder.
WaitingFile::WaitingFile(const std::string& program)
    : folder_("fuse"), path_(made_folder(folder_) + "/input"),
      file_system_({program, folder_.path()}, Stream::pipe(), Stream::pipe()) {
  const std::string said = "mounted\n";
  mounted_ = file_system_.await_output(said.size(), Clock::now() + patience);
}

// The unmount belongs in the body, before folder_'s destructor tries to remove the folder, which
// fails on a mount point. MNT_DETACH takes the mount away even while something still uses it.
WaitingFile::~WaitingFile() {
  end();
  file_system_.signal(SIGTERM);
  file_system_.finish();
  umount2(folder_.path().c_str(), MNT_DETACH);
}

bool TempFile::append(std::string_view text) {
  std::FILE* file = std::fopen(path_.c_str(), "ab");
  if (file == nullptr)
    return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose writes out what is still buffered, so its result counts too; it stands first so that
  // the file is closed even after a short write.
  return std::fclose(file) == 0 && written;
}

} // namespace tobrenzel_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tobrenzel_test::Target& target = tobrenzel_test::target();
  const auto& options = tobrenzel_test::own_options();
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view option = argv[i];
    // What follows the '=': for "--strace=/x" the text from index 9. Without one, min picks the
    // last character and the value is empty. For an empty argument size() - 1 wraps round and the
    // + 1 brings it back to 0.
    const std::string value(option.substr(std::min(option.find('='), option.size() - 1) + 1));
    if (option == "--windows") {
      target.windows = true;
    } else if (option == "--emulated") {
      target.emulated = true;
    } else if (option.starts_with("--strace=")) {
      target.strace = value;
    } else if (const auto own = std::find_if(options.begin(), options.end(),
                                             [&](const auto& known) {
                                               // Without a '=' the whole option is compared, so
                                               // "--NAME" alone sets an empty value.
                                               return option.substr(0, option.find('=')) ==
                                                      "--" + std::string(known.first);
                                             });
               own != options.end()) {
      *own->second = value;
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  // Without "--", i is argc, and min keeps the start within argv, which leaves the command empty.
  target.command.assign(argv + std::min(i + 1, argc), argv + argc);
  // Listing the tests runs none of them, so it needs no command.
  if (target.command.empty() && !GTEST_FLAG_GET(list_tests)) {
    std::fprintf(stderr,
                 "usage: %s [gtest flags] [--windows | --emulated] [--strace=PATH] "
                 "[--NAME=VALUE...] -- COMMAND...\n",
                 argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
