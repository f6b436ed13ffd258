// Input that arrives in pieces, each in a read of its own, and the replies
// it must get, in one table that two suites run: the seam's, as scripted
// reads, and the pipes suite's, each piece sent through a pipe once the
// program waits for it. The input ends after the last piece.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tobrenzel_model {

struct Arrival {
  std::string name;
  std::vector<std::string> pieces;
  // Of a conversation that ends with the farewell.
  std::vector<std::string> replies;
};

inline void PrintTo(const Arrival& arrival, std::ostream* os) { *os << arrival.name; }

// Each byte of text as a piece of its own.
inline std::vector<std::string> each_byte(std::string_view text) {
  std::vector<std::string> pieces;
  for (const char byte : text)
    pieces.emplace_back(1, byte);
  return pieces;
}

// count lines of size bytes each, their line feeds included.
inline std::string lines_of(std::size_t count, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += std::string(size - 1, static_cast<char>('a' + i % 26)) + "\n";
  return text;
}

// The replies to lines_of(count, size).
inline std::vector<std::string> replies_to_lines_of(std::size_t count, std::size_t size) {
  std::vector<std::string> replies;
  for (std::size_t i = 0; i < count; ++i)
    replies.emplace_back(size - 1, static_cast<char>('a' + i % 26));
  return replies;
}

inline const std::vector<Arrival>& arrivals() {
  using namespace std::string_literals;
  static const std::string long_line(300 * 1024, 'b');
  static const std::vector<Arrival> table = {
      Arrival{"LineAcrossTwoReads", {"hel", "lo\n", "!stop\n"}, {"hello"}},
      Arrival{"LineAcrossThreeReads",
              {"one\ntw", "o and", " three\n", "!stop\n"},
              {"one", "two and three"}},
      Arrival{"ReplyShowsWhileTheNextLineIsHalfSent",
              {"hello\nwor", "ld\n!stop\n"},
              {"hello", "world"}},
      Arrival{
          "EachLineInAReadOfItsOwn", {"one\n", "\n", "three\n", "!stop\n"}, {"one", "", "three"}},
      Arrival{"EveryByteInAReadOfItsOwn", each_byte("hi\r\n\r\nho\n!stop\r\n"), {"hi", "", "ho"}},
      Arrival{"CrThenLfInTheNextRead", {"a\nhello\r", "\n!stop\n"}, {"a", "hello"}},
      Arrival{"CrThenLfAtTheEndOfInput", {"a\r", "\n"}, {"a"}},
      Arrival{"CrEndsAReadAndAnotherByteFollows", {"a\r", "b\n", "\r", "\r\n"}, {"a\rb", "\r"}},
      Arrival{"CrAtTheEndOfInputIsKept", {"a\r"}, {"a\r"}},
      Arrival{"StopInTwoReads", {"hello\n!st", "op\nlater\n"}, {"hello"}},
      Arrival{"StopInEveryByteRead", each_byte("!stop\r\nlater\n"), {}},
      Arrival{"StopCutBeforeItsLineBreak", {"!stop", "\r", "\n"}, {}},
      Arrival{"StopCrCutFromLf", {"!stop\r", "x\n"}, {"!stop\rx"}},
      Arrival{"LastLineWithoutBreak", {"hello\nwor", "ld"}, {"hello", "world"}},
      Arrival{"StopWithoutBreakAtTheEnd", {"a\n!st", "op"}, {"a"}},
      // The rules' own cases: a NUL byte is a byte of the line, and the stop
      // command is the whole line.
      Arrival{"NulByteIsEchoed",
              {"a\0b\n"s, "!stop\0\n"s, "\0\n!stop\n"s},
              {"a\0b"s, "!stop\0"s, "\0"s}},
      Arrival{"StopWithTextAfterItIsAMessage",
              {"!stop now\n", "!stop \n", "!stopx", "\n!stop\n"},
              {"!stop now", "!stop ", "!stopx"}},
      // Longer than the input buffer, which grows to hold the line whole;
      // the prompt before it must not wait for its end.
      Arrival{"LineLongerThanTheInputBuffer",
              {std::string(50000, 'x'), std::string(50000, 'y') + "\r", "\n"},
              {std::string(50000, 'x') + std::string(50000, 'y')}},
      Arrival{"LongLineInPieces",
              {"a\n" + long_line.substr(0, 100 * 1024), long_line.substr(100 * 1024) + "\n!stop\n"},
              {"a", long_line}},
      // Lines that fill the input buffer exactly, read at once.
      Arrival{"InputBufferFilledExactly",
              {lines_of(1024, 64), "!stop\n"},
              replies_to_lines_of(1024, 64)},
  };
  return table;
}

} // namespace tobrenzel_model
