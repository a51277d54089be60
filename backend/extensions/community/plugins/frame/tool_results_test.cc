#include "frame/tool_results.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "frame/utf8_text.h"

namespace frame {
namespace {

TEST(ToolResults, JsonQuoteCases) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text, want;
  };
  const Case kCases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"\t\n\r\"\\", R"("\t\n\r\"\\")"},
      {"\b\f\x1b\x7f\u0085\u009f", R"("\u0008\u000c\u001b\u007f\u0085\u009f")"},
      {"\0\x01\x1f"sv, R"("\u0000\u0001\u001f")"},
      {"\u0080\u0090", R"("\u0080\u0090")"},
      // Solidus, U+00A0 and everything above U+009F pass unchanged, U+00A0 starting with the
      // same byte as the escaped U+0080..U+009F.
      {"/é\u00A0\u00C2\u2028\u2029😀", "\"/é\u00A0\u00C2\u2028\u2029😀\""},
      {"a\tb\u0085c", R"("a\tb\u0085c")"},
      {R"({"topic":"x\"y"})", R"("{\"topic\":\"x\\\"y\"}")"},
  };
  for (const Case& c : kCases) EXPECT_EQ(json_quote(c.text), c.want) << c.text;
}

// The escape table applied one character at a time, to check the block-skipping quoter against.
std::string plain_json_quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    char escape[8];
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(text, start, pos - start);
    }
  }
  return out + "\"";
}

// Plain text is passed over eight bytes at a time: U+001F, the highest character that is
// escaped, is found at every place among eight plain bytes, and U+0020 in its place is not
// escaped.
TEST(ToolResults, JsonQuoteFindsTheHighestEscapedCharacterAmongPlainBytes) {
  for (std::size_t at = 0; at < 16; ++at) {
    std::string text(24, 'p');
    text[at] = '\x1F';
    std::string want = "\"";
    want.append(text, 0, at).append("\\u001f").append(text, at + 1).push_back('"');
    EXPECT_EQ(json_quote(text), want) << at;
    text[at] = ' ';
    EXPECT_EQ(json_quote(text), '"' + text + '"') << at;
  }
}

TEST(ToolResults, JsonQuoteAgreesWithThePlainEscapeTable) {
  const std::string_view kPieces[] = {"a",    "bcdefghi", "\"",     "\\",     "\n",     "\t",
                                      "\x01", "\x7f",     "\u0080", "\u009f", "\u00a0", "\u00c2",
                                      "é",    "中文",     "😀",      "/",      " "};
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int i = static_cast<int>(random() % 30); i > 0; --i)
      text += kPieces[random() % std::size(kPieces)];
    ASSERT_EQ(json_quote(text), plain_json_quote(text)) << testing::PrintToString(text);
  }
}

TEST(ToolResults, ToolSuccessHoldsTheObjectTwice) {
  EXPECT_EQ(
      tool_success(R"({"a":1})"),
      R"({"content":[{"type":"text","text":"{\"a\":1}"}],"structuredContent":{"a":1},"isError":false})");
}

// Whatever room the writer is told to expect, too little or plenty, it gives what tool_success
// gives for the object its calls make.
TEST(ToolResults, ToolSuccessWriterGivesToolSuccessOfItsObject) {
  static constexpr TemplatePiece kOpen("{\"k\\\":[");
  static constexpr TemplatePiece kComma(",");
  static constexpr TemplatePiece kClose("]}");
  const std::string_view kTexts[] = {"", "a\"b\\c", "\t\n\r\x01\x7F\u0085", "线性代数", "x"};
  // Around 10^8 the writer changes how it puts digits together.
  const std::uint64_t kNumbers[] = {0,    9,     10,    99,       100,       999,       1000,
                                    9999, 10000, 12345, 99999999, 100000000, UINT64_MAX};
  std::mt19937 random(5);
  for (const std::size_t room :
       {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{100000}}) {
    for (int round = 0; round < 200; ++round) {
      ToolSuccessWriter writer(room);
      std::string object = kOpen.plain;
      writer.constant(kOpen);
      const int items = static_cast<int>(random() % 300);
      for (int i = 0; i < items; ++i) {
        if (i > 0) {
          writer.constant(kComma);
          object += ',';
        }
        if (random() % 2 == 0) {
          const std::uint64_t n = kNumbers[random() % std::size(kNumbers)];
          writer.number(n);
          object += std::to_string(n);
        } else {
          const std::string_view text = kTexts[random() % std::size(kTexts)];
          writer.text(text);
          object += json_quote(text);
        }
      }
      writer.constant(kClose);
      object += kClose.plain;
      ASSERT_EQ(std::move(writer).finish(), tool_success(object)) << room << " " << object;
    }
  }
}

}  // namespace
}  // namespace frame
