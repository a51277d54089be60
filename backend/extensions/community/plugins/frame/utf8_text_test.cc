#include "utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace frame {
namespace {

TEST(Utf8Text, Validation) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case kCases[] = {
      {"", true},
      {"plain ascii, long enough for the eight-byte path", true},
      {"\0"sv, true},
      {"é中😀\u0085\U0010FFFF", true},
      {"\xC0\x80", false},              // overlong NUL
      {"\xC1\xBF", false},              // overlong
      {"\xE0\x9F\xBF", false},          // overlong
      {"\xF0\x8F\xBF\xBF", false},      // overlong
      {"\xED\xA0\x80", false},          // surrogate U+D800
      {"\xED\x9F\xBF", true},           // U+D7FF
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},                  // stray continuation
      {"abcdefgh\x80", false},
      {"\xE4\xB8", false},              // truncated
      {"\xE4\xB8" "a", false},
      {"\xF0\x9F\x98", false},
      {"12345678\xF0\x9F\x98\x80", true},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8Text, CountsScalarValues) {
  EXPECT_EQ(count_scalar_values(""), 0u);
  EXPECT_EQ(count_scalar_values("abc"), 3u);
  EXPECT_EQ(count_scalar_values("é中😀"), 3u);
}

TEST(Utf8Text, AppendUtf8AtEveryLengthBoundary) {
  const char32_t kCodePoints[] = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  for (const char32_t code_point : kCodePoints) {
    std::string out;
    append_utf8(out, code_point);
    EXPECT_TRUE(is_valid_utf8(out)) << static_cast<unsigned>(code_point);
    EXPECT_EQ(count_scalar_values(out), 1u) << static_cast<unsigned>(code_point);
  }
  std::string out;
  append_utf8(out, 0x4E2D);
  EXPECT_EQ(out, "中");
}

TEST(Utf8Text, WhiteSpaceIsExactlyTheTwentyFiveCharacters) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool space = is_white_space(c);
    count += space;
    std::string encoded;
    append_utf8(encoded, c);
    // The byte-level recognisers agree with the code-point set.
    EXPECT_EQ(leading_white_space_length(encoded), space ? encoded.size() : 0) << static_cast<unsigned>(c);
    EXPECT_EQ(trailing_white_space_length("x" + encoded), space ? encoded.size() : 0) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(count, 25);
}

TEST(Utf8Text, Trimming) {
  EXPECT_EQ(trim_white_space(" \t\u3000a b\u00A0\u2028\r\n"), "a b");
  EXPECT_EQ(trim_leading_white_space("\u3000 a "), "a ");
  EXPECT_EQ(trim_trailing_white_space(" a\u205F"), " a");
  EXPECT_EQ(trim_white_space("\u200Ba\u200B"), "\u200Ba\u200B");  // zero width space is not white space
  EXPECT_EQ(trim_white_space("\u3000\u3000"), "");
}

}  // namespace
}  // namespace frame
