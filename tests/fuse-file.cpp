// fuse_file MOUNTPOINT: mounts a file system that holds one regular file,
// MOUNTPOINT/input, whose bytes are those that arrive on this program's own
// standard input. A read of the file past what has arrived waits until
// more arrives, and the end of the standard input is the end of the file:
// a regular file whose read waits, as one on a network or FUSE file system
// may, and that poll calls ready all the while, since the file system does
// not answer poll. "mounted" on standard output says that it is there.
// SIGTERM unmounts it and ends the program.

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr fuse_ino_t file_ino = 2;
constexpr const char* file_name = "input";

// What has arrived on standard input, and whether it has ended.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable grown;
  std::string bytes;
  bool ended = false;
};

Arrivals& arrivals() {
  static Arrivals state;
  return state;
}

void receive() {
  Arrivals& state = arrivals();
  char block[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && errno == EINTR)
      continue;
    const std::lock_guard lock(state.mutex);
    if (n <= 0) {
      state.ended = true;
      state.grown.notify_all();
      return;
    }
    state.bytes.append(block, static_cast<std::size_t>(n));
    state.grown.notify_all();
  }
}

struct stat attributes(fuse_ino_t ino) {
  struct stat st {};
  st.st_ino = ino;
  if (ino == FUSE_ROOT_ID) {
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 2;
  } else {
    // Larger than anything a test sends, so that no read stops short of
    // the end of what arrives.
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_size = off_t{1} << 40;
  }
  return st;
}

void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  if (parent != FUSE_ROOT_ID || std::strcmp(name, file_name) != 0) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  fuse_entry_param entry{};
  entry.ino = file_ino;
  entry.attr = attributes(file_ino);
  fuse_reply_entry(req, &entry);
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  if (ino != FUSE_ROOT_ID && ino != file_ino) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const struct stat st = attributes(ino);
  fuse_reply_attr(req, &st, 0);
}

void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  if (ino != file_ino) {
    fuse_reply_err(req, EISDIR);
    return;
  }
  // Every read comes here, past the page cache and its read-ahead.
  fi->direct_io = 1;
  fuse_reply_open(req, fi);
}

void read(fuse_req_t req, fuse_ino_t, std::size_t size, off_t off, fuse_file_info*) {
  Arrivals& state = arrivals();
  std::unique_lock lock(state.mutex);
  const auto at = static_cast<std::size_t>(off);
  state.grown.wait(lock, [&] { return state.ended || state.bytes.size() > at; });
  const std::size_t from = std::min(at, state.bytes.size());
  const std::size_t count = std::min(size, state.bytes.size() - from);
  fuse_reply_buf(req, state.bytes.data() + from, count);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuse_file MOUNTPOINT\n");
    return 2;
  }
  fuse_lowlevel_ops ops{};
  ops.lookup = lookup;
  ops.getattr = getattr;
  ops.open = open;
  ops.read = read;
  char program[] = "fuse_file";
  char* args_list[] = {program, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, args_list);
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  if (session == nullptr || fuse_set_signal_handlers(session) != 0 ||
      fuse_session_mount(session, argv[1]) != 0) {
    std::fprintf(stderr, "fuse_file: cannot mount %s\n", argv[1]);
    return 1;
  }
  std::thread(receive).detach();
  std::printf("mounted\n");
  std::fflush(stdout);
  // A read that waits holds one of the loop's threads; the others serve
  // the looks at the file meanwhile.
  fuse_loop_config* config = fuse_loop_cfg_create();
  const int status = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  fuse_session_unmount(session);
  fuse_remove_signal_handlers(session);
  fuse_session_destroy(session);
  return status == 0 ? 0 : 1;
}
