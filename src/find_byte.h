// The search for a line feed, on the path of every line: memchr, or sixteen
// bytes at a time where the C library's memchr tests one at a time. A pure
// function of the bytes, so that it is tested wherever the tests run.
#pragma once

#include <bit>
#include <cstddef>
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

} // namespace tobrenzel
