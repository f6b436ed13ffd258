// Linux streams that Wine hands over to the Windows program as its standard
// handles, made by the test process: a regular file whose read waits, and
// errors that Wine reports in words of its own.

#include "wine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tobrenzel_test {
namespace {

#ifdef TOBRENZEL_FUSE_FILE
// Whether some thread of some process sits in a read of the file at path
// at this offset, as /proc tells: the system call it is in, the
// descriptor, what that stands for, and where the read starts.
bool read_waits_on(const std::string& path, std::size_t offset) {
  const auto entries = [](const std::string& folder, auto each) {
    bool found = false;
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.' && each(folder + "/" + entry->d_name)) {
          found = true;
          break;
        }
      closedir(dir);
    }
    return found;
  };
  return entries("/proc", [&](const std::string& process) {
    return entries(process + "/task", [&](const std::string& thread) {
      long call = -1;
      unsigned long fd = 0, at = 0;
      if (std::FILE* file = std::fopen((thread + "/syscall").c_str(), "r")) {
        if (std::fscanf(file, "%ld %lx %*x %*x %lx", &call, &fd, &at) != 3)
          call = -1;
        std::fclose(file);
      }
      // A read without an offset of its own starts at the file's position.
      if (call == SYS_read || call == SYS_readv) {
        const std::string info = read_file(process + "/fdinfo/" + std::to_string(fd));
        at = std::strtoul(info.c_str() + std::min(info.find("pos:") + 4, info.size()), nullptr, 10);
      } else if (call != SYS_pread64 && call != SYS_preadv) {
        return false;
      }
      char target[PATH_MAX];
      const std::string link = process + "/fd/" + std::to_string(fd);
      const ssize_t size = readlink(link.c_str(), target, sizeof target);
      return size > 0 && std::string(target, static_cast<std::size_t>(size)) == path &&
             at == offset;
    });
  });
}
#endif

// A regular file whose read waits for what its file system has yet to get,
// as on a network or FUSE file system, is a disk file under Wine: the
// program writes all it owes before each read, so that whoever waits for
// it sees it. Each piece goes only once the program sits in a read of the
// file with all that it owes out. Under Wine a peer cannot send each line
// once it sees its prompt: Wine's ReadFile of a regular file reads on
// until the count is filled or the file ends, so the pieces fill the
// program's reads of a block; and Wine reads the first 23 bytes of a
// regular file whenever it is asked the file's type, to tell its own
// device placeholder files, which the C runtime asks before the program
// begins, so the first piece goes at once.
TEST(HandedOver, FileWhoseReadWaitsHasAllOutBeforeEachRead) {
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
  constexpr std::size_t block = tobrenzel::block_size;
  const std::string blocks = lines_of(2 * block / 64, 64);
  std::string sent = blocks.substr(0, 23);
  ASSERT_TRUE(file.send(sent));
  for (const std::string& piece :
       {blocks.substr(23, block - 23), blocks.substr(block), std::string("!stop\n")}) {
    // Once the program has taken all that was sent and waits for more,
    // all that it wrote is in the pipe, and the output is taken
    // meanwhile, so that no write of the program waits for room.
    const auto deadline = Clock::now() + patience;
    while (!read_waits_on(file.path(), sent.size()) && Clock::now() < deadline)
      child.await_output(output_limit, Clock::now() + std::chrono::milliseconds(10));
    ASSERT_TRUE(read_waits_on(file.path(), sent.size())) << "the program does not wait in a read";
    child.await_output(model_so_far(sent).size(), Clock::now() + patience);
    ASSERT_EQ(child.out(), model_so_far(sent)) << "while the program waits in its read";
    ASSERT_TRUE(file.send(piece));
    sent += piece;
  }
  file.end();
  EXPECT_EQ(child.finish(), ended(model(sent)));
#endif
}

} // namespace
} // namespace tobrenzel_test
