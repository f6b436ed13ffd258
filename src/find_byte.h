// The search for a line feed, on the path of every line: memchr, or sixteen
// bytes at a time where the C library's memchr tests one at a time; and the
// line feeds of a buffer, one after another. Pure functions of the bytes,
// so that they are tested wherever the tests run.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 processor.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace tobrenzel {

#if defined(__SSE2__) || defined(_M_X64)
// The first byte equal to byte among size bytes at data, or null, by SSE2.
inline const char* find_byte_sse2(const char* data, std::size_t size, char byte) {
  const __m128i wanted = _mm_set1_epi8(byte);
  std::size_t at = 0;
  for (; size - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)))
      return data + at + std::countr_zero(static_cast<unsigned>(found));
  }
  for (; at < size; ++at)
    if (data[at] == byte)
      return data + at;
  return nullptr;
}
#endif

// The first byte equal to byte among size bytes at data, or null: memchr,
// at the best speed that the C library or the processor offers. msvcrt's
// memchr tests one byte at a time; MinGW-w64's headers, which <cstring>
// brings in, say when it is the C library (__MSVCRT__, and no _UCRT).
inline const char* find_byte(const char* data, std::size_t size, char byte) {
#if (defined(__SSE2__) || defined(_M_X64)) && defined(__MSVCRT__) && !defined(_UCRT)
  return find_byte_sse2(data, size, byte);
#else
  return static_cast<const char*>(std::memchr(data, byte, size));
#endif
}

// The line feeds among the bytes of a buffer, one after another, on the
// path of every line. restart(from) searches on from offset from,
// forgetting what was found before: the bytes there have moved, or were not
// there yet. next(data, end) is the offset of the next line feed among the
// bytes at data before end, or end when there is none; the search goes on
// from there. No byte is read at or after end.
//
// Here each line feed is found by a search of its own, find_byte.
class LineFeedsBySearch {
public:
  void restart(std::size_t from) { at_ = from; }

  std::size_t next(const char* data, std::size_t end) {
    const char* lf = at_ < end ? find_byte(data + at_, end - at_, '\n') : nullptr;
    at_ = lf != nullptr ? static_cast<std::size_t>(lf - data) + 1 : end;
    return lf != nullptr ? at_ - 1 : end;
  }

private:
  std::size_t at_ = 0; // searched up to here
};

#if defined(__SSE2__) || defined(_M_X64)
// Here 64 bytes are compared at once by SSE2, and each line feed among them
// is then taken from a mask, with no search of its own.
class LineFeedsSse2 {
public:
  void restart(std::size_t from) {
    at_ = from;
    found_ = 0;
  }

  std::size_t next(const char* data, std::size_t end) {
    while (found_ == 0) {
      base_ = at_;
      if (end - at_ >= window) {
        found_ = line_feeds_in(data + at_);
        at_ += window;
        continue;
      }
      if (at_ == end)
        return end;
      for (; at_ < end; ++at_)
        found_ |= std::uint64_t{data[at_] == '\n'} << (at_ - base_);
    }
    const std::size_t lf = base_ + static_cast<std::size_t>(std::countr_zero(found_));
    found_ &= found_ - 1;
    return lf;
  }

private:
  // The bytes whose line feeds one mask holds.
  static constexpr std::size_t window = 64;

  // The line feeds among the 64 bytes at data, as the bits of a mask.
  static std::uint64_t line_feeds_in(const char* data) {
    const __m128i wanted = _mm_set1_epi8('\n');
    std::uint64_t found = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
      const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
      found |= std::uint64_t{bits} << (16 * i);
    }
    return found;
  }

  std::size_t at_ = 0;      // searched up to here
  std::size_t base_ = 0;    // the offset of the bytes of found_
  std::uint64_t found_ = 0; // the line feeds not yet taken among them
};

using LineFeeds = LineFeedsSse2;
#else
using LineFeeds = LineFeedsBySearch;
#endif

} // namespace tobrenzel
