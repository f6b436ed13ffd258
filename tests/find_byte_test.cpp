// The search for a line feed, held to a plain loop over every length,
// alignment and position that its sixteen-byte steps and the bytes after
// them meet. The SSE2 search serves where the C library's memchr is slow
// (msvcrt); here it is tested wherever the processor has SSE2, and
// find_byte, whichever search it is on this host, is held to the same.

#include "../src/find_byte.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

} // namespace
} // namespace tobrenzel
