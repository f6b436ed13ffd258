// The UTF-8 and UTF-16 helpers that the Windows console output and input
// rely on, tested as plain functions on the host that builds the tests.
// tests/fuzz/utf8 fuzzes them against these rules.

#include "../src/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// UTF-8 as the console gets it in UTF-16: U+FFFD for each longest start of
// a character that cannot be finished, and for each byte that starts none.
struct Conversion {
  std::string name;
  std::string text;
  std::u16string units;
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class ToUtf16 : public ::testing::TestWithParam<Conversion> {};

TEST_P(ToUtf16, GivesTheCharactersAndOneReplacementForEachBadPart) {
  const Conversion& c = GetParam();
  std::u16string units(c.text.size(), u'\0');
  units.resize(utf8_to_utf16(c.text, units.data()));
  EXPECT_EQ(units, c.units);
}

const Conversion conversions[] = {
    Conversion{"Ascii", "abc", u"abc"},
    Conversion{"EveryLength", "\x24\xc2\xa2\xe2\x82\xac\xf0\x9f\x98\x80",
               u"$\u00a2\u20ac\U0001F600"},
    Conversion{"Highest", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
    Conversion{"LoneContinuationBytes", "a\x80\xbf", u"a\uFFFD\uFFFD"},
    Conversion{"LeadsThatStartNothing", "\xc0\xc1\xf5\xff", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    Conversion{"CutCharacterIsOneReplacement", "\xe6\x97 \xf0\x9f\x98", u"\uFFFD \uFFFD"},
    Conversion{"CutCharacterBeforeALead", "\xe6\xe6\x97\xa5", u"\uFFFD\u65e5"},
    Conversion{"OverlongForm", "\xe0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    // A surrogate written as UTF-8 is no character: each byte is bad.
    Conversion{"SurrogateInUtf8", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
    Conversion{"BeyondU10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    Conversion{"NotUtf8AsTheConsoleShowsIt", "caf\xe9 \xff\xfe ok \xe6\x97\n",
               u"caf\uFFFD \uFFFD\uFFFD ok \uFFFD\n"},
    // A lead whose second byte is out of its range starts no character: the
    // lead and that byte are each U+FFFD, also when a piece ends after the
    // lead and the next piece brings the rest.
    Conversion{"OverlongSecondByteThenAscii",
               "\xe0\x80"
               "a",
               u"\uFFFD\uFFFDa"},
    Conversion{"SurrogateSecondByteThenAscii",
               "\xed\xa0"
               "a",
               u"\uFFFD\uFFFDa"},
    Conversion{"BeyondU10FFFFSecondByteThenAscii",
               "\xf4\x90"
               "a",
               u"\uFFFD\uFFFDa"},
};

INSTANTIATE_TEST_SUITE_P(Utf8, ToUtf16, ::testing::ValuesIn(conversions),
                         [](const auto& test) { return test.param.name; });

// The first and last code point of each length, written out in both
// encodings: each direction is held to the standard's bytes, not to the
// other direction.
struct Boundary {
  std::string name;
  std::string utf8;
  std::u16string utf16;
};

void PrintTo(const Boundary& c, std::ostream* os) { *os << c.name; }

class AtBoundary : public ::testing::TestWithParam<Boundary> {};

TEST_P(AtBoundary, Utf8GivesTheseUnits) {
  const Boundary& c = GetParam();
  std::u16string units(c.utf8.size(), u'\0');
  units.resize(utf8_to_utf16(c.utf8, units.data()));
  EXPECT_EQ(units, c.utf16);
  Utf8Pieces pieces;
  units.assign(Utf8Pieces::max_units(c.utf8.size()), u'\0');
  units.resize(pieces.convert(c.utf8, units.data()));
  EXPECT_EQ(units, c.utf16) << "in one piece";
}

TEST_P(AtBoundary, UnitsGiveTheseBytes) {
  const Boundary& c = GetParam();
  std::string bytes(3 * c.utf16.size(), '\0');
  bytes.resize(utf16_to_utf8(c.utf16.data(), c.utf16.size(), bytes.data()));
  EXPECT_EQ(bytes, c.utf8);
}

const Boundary boundaries[] = {
    Boundary{"U007F", "\x7f", {0x007F}},
    Boundary{"U0080", "\xc2\x80", {0x0080}},
    Boundary{"U07FF", "\xdf\xbf", {0x07FF}},
    Boundary{"U0800", "\xe0\xa0\x80", {0x0800}},
    Boundary{"UFFFF", "\xef\xbf\xbf", {0xFFFF}},
    Boundary{"U10000", "\xf0\x90\x80\x80", {0xD800, 0xDC00}},
    Boundary{"U10FFFF", "\xf4\x8f\xbf\xbf", {0xDBFF, 0xDFFF}},
};

INSTANTIATE_TEST_SUITE_P(Utf8, AtBoundary, ::testing::ValuesIn(boundaries),
                         [](const auto& test) { return test.param.name; });

// Each conversion writes no more than the room its caller was told to
// give: text.size() units, 3 bytes a unit, and max_units() for a piece,
// which must leave room for a held character that the piece ends as
// U+FFFD. The room is followed by a guard that must stay untouched.
constexpr char16_t guard = 0xBEEF;

// Converts the pieces one after the other, each into a room of exactly
// max_units(piece), and the end into a room of one; the units.
std::u16string convert_in_rooms(const std::vector<std::string_view>& parts) {
  Utf8Pieces pieces;
  std::u16string all;
  auto in_room = [&all](std::size_t room, auto convert) {
    std::u16string units(room + 4, guard);
    const std::size_t count = convert(units.data());
    EXPECT_LE(count, room);
    EXPECT_EQ(units.substr(room), std::u16string(4, guard)) << "written beyond the room";
    all.append(units, 0, std::min(count, room));
  };
  for (const std::string_view part : parts)
    in_room(Utf8Pieces::max_units(part.size()),
            [&](char16_t* units) { return pieces.convert(part, units); });
  in_room(1, [&](char16_t* units) { return pieces.finish(units); });
  return all;
}

TEST(Room, HeldCharacterThatAFullPieceEndsFitsTheRoom) {
  // Three bytes of a four-byte character, then a piece that does not finish
  // it: U+FFFD and the piece's three units in a room for a piece of three.
  EXPECT_EQ(convert_in_rooms({"\xf0\x9f\x98", "abc"}), u"\uFFFDabc");
  EXPECT_EQ(convert_in_rooms({"\xe6", "\xe6"}), u"\uFFFD\uFFFD");
}

// Cut in two at every byte, the pieces give the same units as the whole.
TEST_P(ToUtf16, EveryConversionStaysInItsRoom) {
  const Conversion& c = GetParam();
  std::u16string units(c.text.size() + 4, guard);
  const std::size_t count = utf8_to_utf16(c.text, units.data());
  EXPECT_LE(count, c.text.size());
  EXPECT_EQ(units.substr(c.text.size()), std::u16string(4, guard));
  for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
    const std::string_view text = c.text;
    EXPECT_EQ(convert_in_rooms({text.substr(0, cut), text.substr(cut)}), c.units)
        << "cut after " << cut << " bytes";
  }
  std::string bytes(3 * c.units.size() + 4, '\x5a');
  EXPECT_LE(utf16_to_utf8(c.units.data(), c.units.size(), bytes.data()), 3 * c.units.size());
  EXPECT_EQ(bytes.substr(3 * c.units.size()), std::string(4, '\x5a'));
}

// A console read after a high surrogate carried over from the read before
// goes after it and asks for one unit less: never beyond the array.
TEST(Room, ReadAfterACarriedSurrogateAsksForTheRestOfTheArray) {
  for (const std::size_t carried : {std::size_t{0}, std::size_t{1}}) {
    const Utf16Room room = utf16_read_room(4096, carried);
    EXPECT_EQ(room.at, carried);
    EXPECT_EQ(room.at + room.size, 4096u) << carried << " carried";
  }
}

// What a console read gives as UTF-8: a surrogate without its partner is
// U+FFFD.
TEST(ToUtf8, LoneSurrogatesAreReplacementCharacters) {
  auto utf8 = [](std::u16string_view units) {
    std::string bytes(3 * units.size(), '\0');
    bytes.resize(utf16_to_utf8(units.data(), units.size(), bytes.data()));
    return bytes;
  };
  EXPECT_EQ(utf8(u"a\u00e9\u65e5\U0001F600"), "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80");
  const std::u16string lone_high = {u'a', 0xD83D, u'b'};
  EXPECT_EQ(utf8(lone_high), "a\xef\xbf\xbd"
                             "b");
  const std::u16string lone_low = {0xDE00, u'b'};
  EXPECT_EQ(utf8(lone_low), "\xef\xbf\xbd"
                            "b");
  const std::u16string high_at_end = {u'a', 0xD83D};
  EXPECT_EQ(utf8(high_at_end), "a\xef\xbf\xbd");
  const std::u16string two_highs = {0xD83D, 0xD83D, 0xDE00};
  EXPECT_EQ(utf8(two_highs), "\xef\xbf\xbd\xf0\x9f\x98\x80");
}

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
