// The generated tables checked against ICU, an independent implementation of the same Unicode
// version: every scalar value alone, and many strings built around capital sigma.
#include "prose-auditor/lowercase.h"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <random>
#include <string>
#include <vector>

#include "frame/utf8_text.h"

namespace prose_auditor {
namespace {

std::string icu_lowercase(const std::string& text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text), sink, nullptr, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return out;
}

std::string utf8(std::u32string_view code_points) {
  std::string out;
  for (const char32_t c : code_points) frame::append_utf8(out, c);
  return out;
}

TEST(Lowercase, IcuAgreesOnTheUnicodeVersion) {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  EXPECT_EQ(version[0], 15);
  EXPECT_EQ(version[1], 0);
}

TEST(Lowercase, EveryScalarValueMatchesIcu) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = utf8(std::u32string(1, c)) + "x" + utf8(std::u32string(1, c));
    if (to_lowercase(text) != icu_lowercase(text) && ++mismatches <= 20) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Lowercase, SigmaContextsMatchIcu) {
  // Pieces that decide the Final_Sigma rule: cased letters, case-ignorable marks, apostrophes
  // and periods, uncased letters and digits, spaces, and characters that are both cased and
  // case-ignorable.
  const std::vector<std::u32string> kPieces = {
      U"Σ", U"Σ",  U"Σ",      U"σ",      U"ς",          U"α",         U"Α", U"a",
      U"Z", U"ǅ",  U"İ",      U"\u0345", U"\u0301",     U"\u0308",    U"'", U"\u2019",
      U".", U":",  U"\u00AD", U"\u200D", U"\u02B0",     U"\u1D2C",    U" ", U"\u3000",
      U"1", U"中", U"-",      U"ª",      U"\U0001D400", U"\U000E0001"};
  std::mt19937 random(20261220);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 7);
  for (int round = 0; round < 200000; ++round) {
    std::u32string text;
    for (int i = length(random); i > 0; --i) text += kPieces[piece(random)];
    const std::string encoded = utf8(text);
    ASSERT_EQ(to_lowercase(encoded), icu_lowercase(encoded)) << encoded;
  }
}

// Longer texts, mostly ASCII, as heading keys are: any ASCII byte (the eight-byte path's edges
// "@", "A", "Z" and "[" among them) with now and then a character that is not, anywhere.
TEST(Lowercase, MostlyAsciiTextsMatchIcu) {
  const std::vector<std::u32string> kRare = {U"É", U"Σ", U"中", U"İ", U"ß"};
  std::mt19937 random(1220);
  for (int round = 0; round < 50000; ++round) {
    std::u32string text;
    for (std::size_t i = random() % 41; i > 0; --i) {
      text += random() % 16 == 0 ? kRare[random() % kRare.size()]
                                 : std::u32string(1, static_cast<char32_t>(random() % 128));
    }
    const std::string encoded = utf8(text);
    ASSERT_EQ(to_lowercase(encoded), icu_lowercase(encoded)) << encoded;
  }
}

TEST(Lowercase, KnownMappings) {
  struct Case {
    std::string_view text, want;
  };
  const Case kCases[] = {
      {"Intro ABC", "intro abc"},
      {"ΑΣ", "ας"},
      {"ΑΣ Α", "ας α"},
      {"Σ", "σ"},
      {"ΑΣΑ", "ασα"},
      {"Α'Σ'", "α'ς'"},
      {"İ", "i\u0307"},
      {"ẞ", "ß"},
      {"Ǆ ǅ", "ǆ ǆ"},
      {"ÀÉÎ", "àéî"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(to_lowercase(c.text), c.want) << c.text;
    // Appended behind what a reused buffer already holds, which stays as it was.
    std::string out = "Kept";
    append_lowercase(out, c.text);
    EXPECT_EQ(out, "Kept" + std::string(c.want)) << c.text;
  }
}

// A heading's key from its text behind the marks: trimmed of every White_Space character, its
// closing "#"s and the white space before them removed, lower-cased; keys on both sides of the
// length kept on the stack, and one object reused from key to key.
TEST(Lowercase, HeadingKeys) {
  const std::string long_ascii(64, 'A');
  struct Case {
    std::string after_marks;
    std::string want;
  };
  const Case kCases[] = {
      {" Intro", "intro"},
      {"   Intro ##  ", "intro"},
      {" A#B #", "a#b"},
      {" \u3000Title\u00A0#\u2028", "title"},
      {" ΑΣ #", "ας"},
      {" ##", ""},
      {" " + long_ascii, std::string(64, 'a')},
      {" " + long_ascii + "B", std::string(64, 'a') + "b"},
      {" " + long_ascii + "É", std::string(64, 'a') + "é"},
      {" 标题 #", "标题"},
  };
  HeadingKey key;
  for (const Case& c : kCases) EXPECT_EQ(key.of(c.after_marks), c.want) << c.after_marks;
}

}  // namespace
}  // namespace prose_auditor
