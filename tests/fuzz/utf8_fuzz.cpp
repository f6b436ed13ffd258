// Fuzzes the console's UTF-8 and UTF-16 paths of src/utf8.h, which the
// Windows program writes and reads a console through: text cut into pieces
// at any points gives the UTF-16 that the whole text gives; what is not
// UTF-8 gives U+FFFD as a decoder written from Unicode's table of
// well-formed sequences says, one for each longest start of a character
// that cannot be finished; nothing is held back once a character cannot be
// finished; and a surrogate without its partner reads back as U+FFFD.
//
// The fuzzer's bytes are the text, and the last of them decide the cuts.

#include "../../src/utf8.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tobrenzel::Utf8Pieces;

void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s; text:", what);
  for (const char byte : text)
    std::fprintf(stderr, " %02x", static_cast<unsigned char>(byte));
  std::fputc('\n', stderr);
  std::abort();
}

// Unicode's well-formed UTF-8 byte sequences: for each lead byte range, the
// range of each byte after it.
struct Form {
  unsigned char lead_low, lead_high;
  std::size_t length;
  unsigned char low[3], high[3];
};

constexpr Form forms[] = {
    {0x00, 0x7F, 1, {}, {}},
    {0xC2, 0xDF, 2, {0x80}, {0xBF}},
    {0xE0, 0xE0, 3, {0xA0, 0x80}, {0xBF, 0xBF}},
    {0xE1, 0xEC, 3, {0x80, 0x80}, {0xBF, 0xBF}},
    {0xED, 0xED, 3, {0x80, 0x80}, {0x9F, 0xBF}},
    {0xEE, 0xEF, 3, {0x80, 0x80}, {0xBF, 0xBF}},
    {0xF0, 0xF0, 4, {0x90, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
    {0xF1, 0xF3, 4, {0x80, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
    {0xF4, 0xF4, 4, {0x80, 0x80, 0x80}, {0x8F, 0xBF, 0xBF}},
};

// The UTF-16 of text by the table, and how many bytes at its end start a
// character that more bytes could finish.
std::vector<char16_t> reference(const std::string& text, std::size_t* unfinished = nullptr,
                                std::string* sanitized = nullptr) {
  std::vector<char16_t> units;
  if (unfinished != nullptr)
    *unfinished = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const Form* form = nullptr;
    for (const Form& f : forms)
      if (lead >= f.lead_low && lead <= f.lead_high)
        form = &f;
    std::size_t matched = 1;
    while (form != nullptr && matched < form->length && at + matched < text.size()) {
      const auto byte = static_cast<unsigned char>(text[at + matched]);
      if (byte < form->low[matched - 1] || byte > form->high[matched - 1])
        break;
      ++matched;
    }
    if (form == nullptr || matched < form->length) {
      if (form != nullptr && at + matched == text.size() && unfinished != nullptr)
        *unfinished = matched;
      units.push_back(0xFFFD);
      if (sanitized != nullptr)
        *sanitized += "\xEF\xBF\xBD";
      at += matched;
      continue;
    }
    char32_t character = form->length == 1 ? lead : lead & (0xFF >> (form->length + 1));
    for (std::size_t i = 1; i < form->length; ++i)
      character = character << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    if (character >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(character));
    }
    if (sanitized != nullptr)
      sanitized->append(text, at, form->length);
    at += form->length;
  }
  return units;
}

// UTF-8 of UTF-16 units: a pair of surrogates as its character, a surrogate
// alone as U+FFFD.
std::string reference_utf8(const std::vector<char16_t>& units) {
  std::string bytes;
  auto put = [&bytes](char32_t byte) { bytes += static_cast<char>(byte); };
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 + (c >> 6));
      put(0x80 + c % 64);
    } else if (c < 0x10000) {
      put(0xE0 + (c >> 12));
      put(0x80 + (c >> 6) % 64);
      put(0x80 + c % 64);
    } else {
      put(0xF0 + (c >> 18));
      put(0x80 + (c >> 12) % 64);
      put(0x80 + (c >> 6) % 64);
      put(0x80 + c % 64);
    }
  }
  return bytes;
}

std::vector<char16_t> converted(const std::string& text) {
  std::vector<char16_t> units(text.size());
  units.resize(tobrenzel::utf8_to_utf16(text, units.data()));
  return units;
}

std::string as_utf8(const std::vector<char16_t>& units) {
  std::string bytes(3 * units.size(), '\0');
  bytes.resize(tobrenzel::utf16_to_utf8(units.data(), units.size(), bytes.data()));
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::size_t cuts = provider.ConsumeIntegralInRange<std::size_t>(0, 16);
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < cuts; ++i)
    sizes.push_back(provider.ConsumeIntegralInRange<std::size_t>(0, 8));
  const std::string text = provider.ConsumeRemainingBytesAsString();

  // Whole, against the table.
  const std::vector<char16_t> whole = converted(text);
  if (whole != reference(text))
    fail("the UTF-16 differs from the table's", text);

  // In pieces, as the console is written: the same units, and after each
  // piece all of them but those of a character that more bytes can finish.
  Utf8Pieces pieces;
  std::vector<char16_t> units;
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    const std::size_t piece = i < sizes.size() ? sizes[i] : text.size() - at;
    const std::string_view cut = std::string_view(text).substr(at, piece);
    const std::size_t before = units.size();
    units.resize(before + Utf8Pieces::max_units(cut.size()));
    units.resize(before + pieces.convert(cut, units.data() + before));
    at += cut.size();
    std::size_t unfinished = 0;
    reference(text.substr(0, at), &unfinished);
    const std::vector<char16_t> expected = reference(text.substr(0, at - unfinished));
    if (units != expected)
      fail(unfinished > 0 ? "a piece gave other units than the text so far"
                          : "a piece held back what nothing can finish",
           text.substr(0, at));
    if (pieces.holding() != (unfinished > 0))
      fail("the pieces hold back other bytes than can begin a character", text.substr(0, at));
  }
  char16_t last[1];
  units.insert(units.end(), last, last + pieces.finish(last));
  if (units != whole)
    fail("the pieces gave other units than the whole text", text);

  // Back to UTF-8, as the console is read: every character as it was, and
  // U+FFFD for each bad part.
  std::string sanitized;
  reference(text, nullptr, &sanitized);
  if (as_utf8(whole) != sanitized)
    fail("UTF-16 read back differs from the text with U+FFFD for its bad parts", text);
  // The same bytes as UTF-16 units, surrogates alone and in pairs among
  // them.
  std::vector<char16_t> raw;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    raw.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                        static_cast<unsigned char>(text[i + 1]) << 8));
  if (as_utf8(raw) != reference_utf8(raw))
    fail("UTF-16 with surrogates reads back wrong", text);
  return 0;
}
