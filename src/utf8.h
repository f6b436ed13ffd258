// UTF-8 and UTF-16 as the console needs them: where a character that a
// buffer cuts short begins, so that it can wait for the rest instead of
// turning into two bad halves, and the conversions between the two, with
// U+FFFD for what is not text. Pure functions of the text, the same on every
// platform, so that they are tested and fuzzed wherever the tests run.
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

constexpr char32_t replacement_character = 0xFFFD;

// Where a read of UTF-16 goes into an array of capacity units whose first
// carried units are kept from the read before (a high surrogate that ended
// it), and how many units it may ask for: the rest of the array.
struct Utf16Room {
  std::size_t at;
  std::size_t size;
};

constexpr Utf16Room utf16_read_room(std::size_t capacity, std::size_t carried) {
  return {carried, capacity - carried};
}

namespace detail {

// Appends one character as UTF-16 units.
template <typename Unit> constexpr Unit* put_utf16(Unit* units, char32_t character) {
  if (character < 0x10000) {
    *units++ = static_cast<Unit>(character);
  } else {
    *units++ = static_cast<Unit>(0xD7C0 + (character >> 10));
    *units++ = static_cast<Unit>(0xDC00 + (character & 0x3FF));
  }
  return units;
}

// Appends one character as UTF-8.
constexpr char* put_utf8(char* bytes, char32_t character) {
  auto put = [&bytes](char32_t byte) { *bytes++ = static_cast<char>(byte); };
  if (character < 0x80) {
    put(character);
  } else if (character < 0x800) {
    put(0xC0 | character >> 6);
    put(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    put(0xE0 | character >> 12);
    put(0x80 | (character >> 6 & 0x3F));
    put(0x80 | (character & 0x3F));
  } else {
    put(0xF0 | character >> 18);
    put(0x80 | (character >> 12 & 0x3F));
    put(0x80 | (character >> 6 & 0x3F));
    put(0x80 | (character & 0x3F));
  }
  return bytes;
}

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace detail

// Converts UTF-8 to UTF-16 into units, which have room for text.size()
// units; the units written. What is not UTF-8 becomes U+FFFD, one for each
// longest start of a character that cannot be finished, or for each byte
// that starts none, as Unicode recommends and as the console shows it.
template <typename Unit> constexpr std::size_t utf8_to_utf16(std::string_view text, Unit* units) {
  Unit* const start = units;
  const std::size_t size = text.size();
  for (std::size_t at = 0; at < size;) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t width = utf8_char_width(lead);
    if (width <= 1) {
      units = detail::put_utf16(units, width == 1 ? lead : replacement_character);
      ++at;
      continue;
    }
    std::size_t length = 1;
    if (at + 1 < size && utf8_second_byte_fits(lead, static_cast<unsigned char>(text[at + 1]))) {
      length = 2;
      while (length < width && at + length < size &&
             detail::is_continuation(static_cast<unsigned char>(text[at + length])))
        ++length;
    }
    if (length < width) {
      units = detail::put_utf16(units, replacement_character);
      at += length;
      continue;
    }
    char32_t character = lead & (0x7F >> width);
    for (std::size_t i = 1; i < width; ++i)
      character = character << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    units = detail::put_utf16(units, character);
    at += width;
  }
  return static_cast<std::size_t>(units - start);
}

// Converts count UTF-16 units to UTF-8 into bytes, which have room for 3
// bytes a unit; the bytes written. A surrogate without its partner becomes
// U+FFFD.
template <typename Unit>
constexpr std::size_t utf16_to_utf8(const Unit* units, std::size_t count, char* bytes) {
  char* const start = bytes;
  for (std::size_t at = 0; at < count; ++at) {
    const auto unit = static_cast<char32_t>(units[at]);
    char32_t character = unit;
    if (is_high_surrogate(unit) && at + 1 < count && units[at + 1] >= 0xDC00 &&
        units[at + 1] <= 0xDFFF) {
      character = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(units[++at]) - 0xDC00);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      character = replacement_character;
    }
    bytes = detail::put_utf8(bytes, character);
  }
  return static_cast<std::size_t>(bytes - start);
}

// UTF-8 that arrives in pieces, as for a console that is written piece by
// piece, converted to UTF-16 piece by piece: a character that one piece
// cuts short waits for the rest in the next, so that the pieces give the
// units that the whole text gives.
class Utf8Pieces {
public:
  // The most units that a piece of size bytes can give.
  static constexpr std::size_t max_units(std::size_t size) { return size + 1; }

  // Converts what the held bytes and piece finish into units, which have
  // room for max_units(piece.size()); the units written.
  template <typename Unit> constexpr std::size_t convert(std::string_view piece, Unit* units) {
    std::size_t count = 0;
    // The held character takes the bytes that continue it; a byte that
    // does not leaves it to be U+FFFD and starts the rest.
    while (held_size_ > 0 && !piece.empty()) {
      const auto byte = static_cast<unsigned char>(piece.front());
      const auto lead = static_cast<unsigned char>(held_[0]);
      const bool continues =
          held_size_ == 1 ? utf8_second_byte_fits(lead, byte) : detail::is_continuation(byte);
      if (!continues) {
        count += finish(units + count);
        break;
      }
      held_[held_size_++] = piece.front();
      piece.remove_prefix(1);
      if (held_size_ == utf8_char_width(lead)) {
        count += utf8_to_utf16({held_.data(), held_size_}, units + count);
        held_size_ = 0;
      }
    }
    const std::size_t unfinished = unfinished_utf8(piece);
    count += utf8_to_utf16(piece.substr(0, piece.size() - unfinished), units + count);
    if (unfinished > 0) {
      held_size_ = unfinished;
      for (std::size_t i = 0; i < unfinished; ++i)
        held_[i] = piece[piece.size() - unfinished + i];
    }
    return count;
  }

  // The held bytes, which nothing can finish now, as U+FFFD: at most one
  // unit.
  template <typename Unit> constexpr std::size_t finish(Unit* units) {
    if (held_size_ == 0)
      return 0;
    held_size_ = 0;
    *units = static_cast<Unit>(replacement_character);
    return 1;
  }

  // Whether bytes are held back for the next piece.
  constexpr bool holding() const { return held_size_ > 0; }

private:
  std::array<char, 4> held_{};
  std::size_t held_size_ = 0;
};

} // namespace tobrenzel
