// The UTF-8 and UTF-16 helpers that the Windows console output and input
// rely on, tested as plain functions on every platform.

#include "../src/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace tobrenzel {
namespace {

// The end of a piece of text, and how many of its last bytes must wait for
// the next piece.
struct Ending {
  std::string name;
  std::string text;
  std::size_t unfinished;
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class Unfinished : public ::testing::TestWithParam<Ending> {};

TEST_P(Unfinished, HoldsBackOnlyWhatMoreBytesCanFinish) {
  EXPECT_EQ(unfinished_utf8(GetParam().text), GetParam().unfinished);
}

const Ending endings[] = {
    Ending{"Empty", "", 0},
    Ending{"Ascii", "abc", 0},
    Ending{"NulByte", "a\0"s, 0},
    Ending{"TwoByteCharacterWhole", "a\xc3\xa9", 0},
    Ending{"TwoByteLeadAlone", "a\xc3", 1},
    Ending{"ThreeByteCharacterWhole", "\xe6\x97\xa5", 0},
    Ending{"ThreeByteLeadAlone", "a\xe6", 1},
    Ending{"ThreeByteCharacterCutAfterTwo", "a\xe6\x97", 2},
    Ending{"FourByteCharacterWhole", "\xf0\x9f\x98\x80", 0},
    Ending{"FourByteLeadAlone", "a\xf0", 1},
    Ending{"FourByteCharacterCutAfterTwo", "a\xf0\x9f", 2},
    Ending{"FourByteCharacterCutAfterThree", "a\xf0\x9f\x98", 3},
    Ending{"FourByteCharacterCutAfterThreeAlone", "\xf0\x9f\x98", 3},
    Ending{"HighestLeadCutAfterThree", "\xf4\x8f\xbf", 3},
    // Bytes that start no character convert to U+FFFD at once.
    Ending{"OverlongLeadC0", "a\xc0", 0},
    Ending{"OverlongLeadC1", "a\xc1", 0},
    Ending{"LeadBeyondUnicodeF5", "a\xf5", 0},
    Ending{"LeadBeyondUnicodeF8", "a\xf8", 0},
    Ending{"ByteFF", "a\xff", 0},
    Ending{"LoneContinuationByte", "a\x80", 0},
    Ending{"ThreeContinuationBytes", "\x80\x80\x80", 0},
    Ending{"ContinuationAfterFinishedCharacter", "\xc3\xa9\x80", 0},
    // Second bytes that no character has after its lead.
    Ending{"OverlongThreeByteForm", "a\xe0\x80", 0},
    Ending{"ShortestThreeByteForm", "a\xe0\xa0", 2},
    Ending{"Surrogate", "a\xed\xa0", 0},
    Ending{"LastBeforeSurrogates", "a\xed\x9f", 2},
    Ending{"OverlongFourByteForm", "a\xf0\x80\x80", 0},
    Ending{"BeyondU10FFFF", "a\xf4\x90\x80", 0},
};

INSTANTIATE_TEST_SUITE_P(Utf8, Unfinished, ::testing::ValuesIn(endings),
                         [](const auto& test) { return test.param.name; });

TEST(Utf16, OnlyHighSurrogatesWaitForAPartner) {
  EXPECT_FALSE(is_high_surrogate(U'a'));
  EXPECT_FALSE(is_high_surrogate(0xD7FF));
  EXPECT_TRUE(is_high_surrogate(0xD800));
  EXPECT_TRUE(is_high_surrogate(0xDBFF));
  EXPECT_FALSE(is_high_surrogate(0xDC00));
  EXPECT_FALSE(is_high_surrogate(0xFFFD));
}

} // namespace
} // namespace tobrenzel
