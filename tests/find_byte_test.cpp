// The search for a line feed, held to a plain loop over every length,
// alignment and position that its sixteen-byte steps and the bytes after
// them meet, and the line feeds of a buffer, found one after another, both
// ways. The SSE2 search serves where the C library's memchr is slow
// (msvcrt), and the SSE2 line feeds on every x86-64 processor; here they
// are tested wherever the processor has SSE2, and find_byte, whichever
// search it is on this host, is held to the same.

#include "../src/find_byte.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tobrenzel {
namespace {

using Search = const char* (*)(const char*, std::size_t, char);

// What every search must give: the first byte equal to byte, or null.
const char* first_of(const char* data, std::size_t size, char byte) {
  for (std::size_t at = 0; at < size; ++at)
    if (data[at] == byte)
      return data + at;
  return nullptr;
}

// Every length up to a few steps, at every alignment, with the byte
// nowhere, at each position, and twice; the bytes outside the range hold
// the byte too, so that a search that reads past its end finds it there.
// The bytes wanted include those with the high bit set, which a signed char
// holds as negative numbers, among others of that kind that they must not
// be taken for.
void expect_first_byte(Search search) {
  for (const char wanted : {'\n', '\0', '\x80', '\xff', '\x7f'}) {
    const char other = wanted == '\xff' ? '\x7f' : '\xff';
    std::string buffer(128, wanted);
    for (std::size_t offset = 0; offset < 16; ++offset) {
      for (std::size_t size = 0; size <= 80; ++size) {
        char* const data = buffer.data() + offset;
        for (std::size_t at = 0; at < size; ++at)
          data[at] = at % 3 == 0 ? other : 'x';
        const auto where = [&](std::size_t at) {
          return ::testing::Message() << "byte " << static_cast<int>(wanted) << ", offset "
                                      << offset << ", size " << size << ", at " << at;
        };
        ASSERT_EQ(first_of(data, size, wanted), nullptr);
        ASSERT_EQ(search(data, size, wanted), nullptr) << where(size);
        for (std::size_t at = 0; at < size; ++at) {
          const char was = data[at];
          data[at] = wanted;
          ASSERT_EQ(search(data, size, wanted), first_of(data, size, wanted)) << where(at);
          if (at + 1 < size) {
            const char last = data[size - 1];
            data[size - 1] = wanted;
            ASSERT_EQ(search(data, size, wanted), first_of(data, size, wanted)) << where(at);
            data[size - 1] = last;
          }
          data[at] = was;
        }
        std::memset(data, wanted, size);
      }
    }
  }
}

TEST(FindByte, IsTheFirstByte) { expect_first_byte(find_byte); }

#if defined(__SSE2__) || defined(_M_X64)
TEST(FindByteSse2, IsTheFirstByte) { expect_first_byte(find_byte_sse2); }
#endif

// The line feeds of a text, taken one at a time as the conversation takes
// lines: the end moves on as more bytes arrive, the bytes found move to the
// front, and the search is restarted after them. The bytes after the end
// (but the first) are line feeds, so that a search that reads past its end
// finds them.
template <typename LineFeeds> void expect_each_line_feed_once_in_order() {
  std::mt19937 random(20270102);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = random() % 400;
    std::string text(size, 'x');
    for (char& byte : text)
      byte = random() % 5 == 0 ? '\n' : random() % 2 == 0 ? '\xff' : 'x';
    std::vector<std::size_t> expected;
    for (std::size_t at = 0; at < size; ++at)
      if (text[at] == '\n')
        expected.push_back(at);
    std::vector<std::size_t> found;
    std::size_t moved = 0; // bytes of the text moved out of the buffer
    std::string buffer;
    LineFeeds line_feeds;
    while (moved + buffer.size() < size) {
      // More bytes arrive after the end, and the line feeds beyond them.
      const std::size_t end = std::min(size - moved, buffer.size() + 1 + random() % 150);
      buffer = text.substr(moved, end);
      std::unique_ptr<char[]> data(new char[end + 64]);
      std::memcpy(data.get(), buffer.data(), end);
      data[end] = 'x';
      std::memset(data.get() + end + 1, '\n', 63);
      std::size_t begin = 0;
      for (std::size_t lf; (lf = line_feeds.next(data.get(), end)) != end; begin = lf + 1)
        found.push_back(moved + lf);
      if (random() % 2 == 0) {
        moved += begin;
        buffer.erase(0, begin);
      }
      line_feeds.restart(buffer.size());
    }
    ASSERT_EQ(found, expected) << "round " << round;
  }
}

TEST(LineFeedsBySearch, FindsEachLineFeedOnceInOrder) {
  expect_each_line_feed_once_in_order<LineFeedsBySearch>();
}

#if defined(__SSE2__) || defined(_M_X64)
TEST(LineFeedsSse2, FindsEachLineFeedOnceInOrder) {
  expect_each_line_feed_once_in_order<LineFeedsSse2>();
}
#endif

} // namespace
} // namespace tobrenzel
