// The search for a line feed, held to memchr over every length, alignment
// and position that its sixteen-byte steps and the bytes after them meet.
// The SSE2 search serves where the C library's memchr is slow (msvcrt);
// here it is tested wherever the processor has SSE2.

#include "../src/find_byte.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tobrenzel {
namespace {

using Search = const char* (*)(const char*, std::size_t, char);

// Every length up to a few steps, at every alignment, with the byte
// nowhere, at each position, and twice; the bytes outside the range hold
// the byte too, so that a search that reads past its end finds it there.
void expect_memchr(Search search) {
  constexpr char wanted = '\n';
  std::string buffer(128, wanted);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t size = 0; size <= 80; ++size) {
      char* const data = buffer.data() + offset;
      std::memset(data, 'x', size);
      EXPECT_EQ(search(data, size, wanted), nullptr) << "offset " << offset << ", size " << size;
      for (std::size_t at = 0; at < size; ++at) {
        data[at] = wanted;
        EXPECT_EQ(search(data, size, wanted), data + at)
            << "offset " << offset << ", size " << size << ", at " << at;
        if (at + 1 < size) {
          data[size - 1] = wanted;
          EXPECT_EQ(search(data, size, wanted), data + at);
          data[size - 1] = 'x';
        }
        data[at] = 'x';
      }
      std::memset(data, wanted, size);
    }
  }
}

TEST(FindByte, IsMemchr) { expect_memchr(find_byte); }

// Bytes with the high bit set, as a signed char holds them, compare as
// bytes, not as negative numbers.
TEST(FindByte, HighBytes) {
  const std::string text = "abc\x80\xff\x7f";
  for (const char byte : {'\x80', '\xff', '\x7f'})
    EXPECT_EQ(find_byte(text.data(), text.size(), byte),
              static_cast<const char*>(std::memchr(text.data(), byte, text.size())));
}

#if defined(__SSE2__) || defined(_M_X64)
TEST(FindByteSse2, IsMemchr) { expect_memchr(find_byte_sse2); }

TEST(FindByteSse2, HighBytes) {
  const std::string text(40, '\xff');
  EXPECT_EQ(find_byte_sse2(text.data(), text.size(), '\xff'), text.data());
  EXPECT_EQ(find_byte_sse2(text.data(), text.size(), '\x7f'), nullptr);
}
#endif

} // namespace
} // namespace tobrenzel
