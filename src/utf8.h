// UTF-8 and UTF-16 as the console needs them: where a character that a
// buffer cuts short begins, so that it can wait for the rest instead of
// turning into two bad halves. Pure functions of the text, the same on every
// platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tobrenzel {

namespace detail {

constexpr std::array<std::uint8_t, 256> utf8_widths = [] {
  std::array<std::uint8_t, 256> widths{};
  for (std::size_t byte = 0; byte < widths.size(); ++byte)
    widths[byte] = byte < 0x80   ? 1
                   : byte < 0xC2 ? 0
                   : byte < 0xE0 ? 2
                   : byte < 0xF0 ? 3
                   : byte < 0xF5 ? 4
                                 : 0;
  return widths;
}();

} // namespace detail

// The bytes of a UTF-8 character that starts with lead, 1 to 4; 0 for a
// byte that starts none: a continuation byte, 0xC0 and 0xC1 (which could
// only start an overlong form) and 0xF5 to 0xFF (beyond U+10FFFF).
constexpr std::size_t utf8_char_width(unsigned char lead) { return detail::utf8_widths[lead]; }

// Whether second can follow lead in a character: only the shortest form,
// no surrogate, nothing beyond U+10FFFF.
constexpr bool utf8_second_byte_fits(unsigned char lead, unsigned char second) {
  const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  return second >= low && second <= high;
}

// How many bytes at the end of text begin a UTF-8 character that the text
// does not finish but more bytes could: 0 to 3. Bytes that can never become
// a character are not held back, so they show as U+FFFD at once.
constexpr std::size_t unfinished_utf8(std::string_view text) {
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= size && back <= 3; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80)
      continue;
    if (utf8_char_width(byte) <= back)
      return 0;
    if (back > 1 && !utf8_second_byte_fits(byte, static_cast<unsigned char>(text[size - back + 1])))
      return 0;
    return back;
  }
  return 0;
}

// Whether a UTF-16 unit is the first of a surrogate pair, which the unit
// after it must finish.
constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

} // namespace tobrenzel
