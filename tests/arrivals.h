// The written-out conversations: input, the pieces in which it arrives, and
// the replies and exit status it must get, in the one table that every
// driver runs. The seam hands each piece to the conversation as a read of
// its own and checks the run against its model; the pipes suite sends each
// piece through a pipe once the program waits for it, on every target (the
// host's program, the Windows program under Wine, other processors'
// programs under QEMU). The input ends after the last piece. Sizes on a
// boundary of the program's buffers come from its block size and the texts.
#pragma once

#include "../src/block.h"
#include "transcript.h"

#include <cstddef>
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
  std::string status = "exit 0";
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

// Lines of size bytes each that come to total bytes exactly, the first one
// shorter by what the others leave over.
inline std::string lines_filling(std::size_t total, std::size_t size) {
  return (total % size == 0 ? "" : lines_of(1, total % size)) + lines_of(total / size, size);
}

// The lines of text, which ends with a line feed, without their line feeds.
inline std::vector<std::string> lines_in(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1))
    lines.emplace_back(text.substr(0, lf));
  return lines;
}

inline const std::vector<Arrival>& arrivals() {
  using namespace std::string_literals;
  constexpr std::size_t block = tobrenzel::block_size;
  // A reply, its line break and the prompt after it come to a block, the
  // size of the output buffer, when the line is this long, with a line
  // break of two bytes (Windows) or of one.
  constexpr std::size_t texts = reply_prefix.size() + prompt.size();
  constexpr std::size_t fills_with_crlf = block - texts - windows_line_break.size();
  constexpr std::size_t fills_with_lf = block - texts - line_break.size();
  static const std::string long_line(4 * block + block / 2, 'b');
  // A block of lines after a line feed, read after a line of half a block:
  // the read fills its room to the last byte, with a short line there,
  // which the sanitizers' builds see read past its end unless the buffer
  // keeps room after its input.
  static const std::string to_the_last_byte = "\n" + lines_filling(block - 1, 10);
  static const std::string block_of_lines = lines_filling(block, 64);
  static const std::vector<Arrival> table = {
      Arrival{"OneMessageThenStop", {"hello\n!stop\n"}, {"hello"}},
      Arrival{"StopFirst", {"!stop\n"}, {}},
      Arrival{
          "SeveralMessages", {"one\ntwo words\n three \n!stop\n"}, {"one", "two words", " three "}},
      Arrival{"EmptyLine", {"\n!stop\n"}, {""}},
      Arrival{"NonAsciiEchoed",
              {"gr\xc3\xbc\xc3\x9f dich \xff\xfe\x80\n!stop\n"},
              {"gr\xc3\xbc\xc3\x9f dich \xff\xfe\x80"}},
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
      // A line feed ends a line, and a carriage return directly before it
      // belongs to the line break; any other is a byte of the line.
      Arrival{"CrLfLineBreaks", {"hello\r\n\r\n!stop\r\n"}, {"hello", ""}},
      Arrival{"CrInsideLineIsKept", {"a\rb\n\rc\n!stop\n"}, {"a\rb", "\rc"}},
      Arrival{"OnlyOneCrBelongsToLineBreak", {"a\r\r\n!stop\n"}, {"a\r"}},
      Arrival{"CrThenLfInTheNextRead", {"a\nhello\r", "\n!stop\n"}, {"a", "hello"}},
      Arrival{"CrThenLfAtTheEndOfInput", {"a\r", "\n"}, {"a"}},
      Arrival{"CrEndsAReadAndAnotherByteFollows", {"a\r", "b\n", "\r", "\r\n"}, {"a\rb", "\r"}},
      Arrival{"CrAtTheEndOfInputIsKept", {"a\r"}, {"a\r"}},
      // The stop command is the whole line, byte for byte, and nothing after
      // it is read.
      Arrival{"LinesAfterStopAreNotRead", {"!stop\nlater\n"}, {}},
      Arrival{"StopInTwoReads", {"hello\n!st", "op\nlater\n"}, {"hello"}},
      Arrival{"StopInEveryByteRead", each_byte("!stop\r\nlater\n"), {}},
      Arrival{"StopCutBeforeItsLineBreak", {"!stop", "\r", "\n"}, {}},
      Arrival{"StopWithoutBreakAtTheEnd", {"a\n!st", "op"}, {"a"}},
      Arrival{"StopAfterSpace", {" !stop\n!stop\n"}, {" !stop"}},
      Arrival{"StopBeforeSpace", {"!stop \n!stop\n"}, {"!stop "}},
      Arrival{"StopInCapitals", {"!STOP\n!Stop\n!stop\n"}, {"!STOP", "!Stop"}},
      Arrival{"StopInsideLine",
              {"please !stop now\n!stopp\n!sto\n!stop\n"},
              {"please !stop now", "!stopp", "!sto"}},
      Arrival{"StopAfterCrIsMessage", {"\r!stop\n!stop\r\r\n!stop\n"}, {"\r!stop", "!stop\r"}},
      Arrival{"StopCrCutFromLf", {"!stop\r", "x\n"}, {"!stop\rx"}},
      Arrival{"StopWithTextAfterItIsAMessage",
              {"!stop now\n", "!stop \n", "!stopx", "\n!stop\n"},
              {"!stop now", "!stop ", "!stopx"}},
      // A NUL byte is a byte of the line.
      Arrival{"NulByteIsEchoed",
              {"a\0b\n"s, "!stop\0\n"s, "\0\n!stop\n"s},
              {"a\0b"s, "!stop\0"s, "\0"s}},
      // The end of input ends the conversation as the stop command does.
      Arrival{"EndOfInputAtOnce", {}, {}},
      Arrival{"EndOfInputAfterLines", {"one\ntwo\n"}, {"one", "two"}},
      Arrival{"EndOfInputAfterEmptyLine", {"\n"}, {""}},
      Arrival{"LastLineWithoutBreak", {"hello\nwor", "ld"}, {"hello", "world"}},
      // Longer than the input buffer, which grows to hold the line whole;
      // the prompt before it must not wait for its end.
      Arrival{"LineLongerThanTheInputBuffer",
              {std::string(block, 'x'), std::string(block, 'y') + "\r", "\n"},
              {std::string(block, 'x') + std::string(block, 'y')}},
      Arrival{"LongLineInPieces",
              {"a\n" + long_line.substr(0, block + block / 2),
               long_line.substr(block + block / 2) + "\n!stop\n"},
              {"a", long_line}},
      // Lines that fill the input buffer exactly, read at once.
      Arrival{"InputBufferFilledExactly", {block_of_lines, "!stop\n"}, lines_in(block_of_lines)},
      Arrival{"ReadFillsTheInputBufferToItsLastByte",
              {std::string(block / 2, 'h'), to_the_last_byte},
              [] {
                std::vector<std::string> replies = lines_in(to_the_last_byte.substr(1));
                replies.insert(replies.begin(), std::string(block / 2, 'h'));
                return replies;
              }()},
      Arrival{"ReplyAndPromptFillTheOutputBufferWithCrLf",
              {std::string(fills_with_crlf, 'r') + "\n!stop\n"},
              {std::string(fills_with_crlf, 'r')}},
      Arrival{"ReplyAndPromptFillTheOutputBufferWithLf",
              {std::string(fills_with_lf, 's') + "\n!stop\n"},
              {std::string(fills_with_lf, 's')}},
      Arrival{"ReplyAndPromptOneByteOverTheOutputBufferWithLf",
              {std::string(fills_with_lf + 1, 't') + "\n!stop\n"},
              {std::string(fills_with_lf + 1, 't')}},
  };
  return table;
}

} // namespace tobrenzel_model
