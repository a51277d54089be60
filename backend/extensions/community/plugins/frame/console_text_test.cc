#include "frame/console_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frame {
namespace {

// A console's text comes in reads of UTF-16 units: each read converted as it comes, a surrogate
// pair split across two reads, a lone surrogate refused, and Ctrl+Z ending the text only at the
// start of a line.
TEST(ConsoleText, ConvertsEachReadToUtf8) {
  struct Case {
    std::string_view name;
    std::vector<std::u16string> reads;
    std::optional<std::string> want;  // nullopt: a read is refused
    bool ended;
  };
  const Case kCases[] = {
      {"typed text", {u"h\u00e9llo \u4e2d\r\n"}, "h\xC3\xA9llo \xE4\xB8\xAD\r\n", false},
      {"a pair in one read", {u"\U0001F600"}, "\xF0\x9F\x98\x80", false},
      {"a pair across two reads",
       {u"a\xD83D",
        u"\xDE00"
        u"b"},
       "a\xF0\x9F\x98\x80"
       "b",
       false},
      {"a lone high surrogate",
       {u"a\xD83D"
        u"b"},
       std::nullopt,
       false},
      {"a lone low surrogate", {u"a\xDE00"}, std::nullopt, false},
      {"Ctrl+Z at the start", {u"\x1A\r\n"}, "", true},
      {"Ctrl+Z in the middle of a line", {u"ab\x1A\r\n"}, "ab\x1A\r\n", false},
      {"Ctrl+Z after a line, in the same read",
       {u"ab\r\n\x1A"
        u"cd"},
       "ab\r\n",
       true},
      {"Ctrl+Z at the start of the next read", {u"ab\r\n", u"\x1A\r\n"}, "ab\r\n", true},
  };
  for (const Case& c : kCases) {
    ConsoleText state;
    std::string text;
    bool refused = false;
    for (const std::u16string& read : c.reads) {
      std::string out(3 * read.size() + 3, '\0');
      const std::optional<std::size_t> size =
          console_text_to_utf8(read.data(), read.size(), state, out.data());
      if (!size) {
        refused = true;
        break;
      }
      text.append(out, 0, *size);
    }
    EXPECT_EQ(refused ? std::nullopt : std::optional(text), c.want) << c.name;
    if (!refused) {
      EXPECT_EQ(state.ended, c.ended) << c.name;
    }
  }
}

// Other UTF-16 text of the system (a command line's arguments) comes whole: pairs are combined,
// a lone surrogate is kept as bytes that no UTF-8 check lets through, and Ctrl+Z is a character.
TEST(ConsoleText, ConvertsWholeTextKeepingALoneSurrogateVisible) {
  struct Case {
    std::string_view name;
    std::u16string units;
    std::string want;
  };
  const Case kCases[] = {
      {"plain and Chinese", u"t=\u7ebf\u6027", "t=\xE7\xBA\xBF\xE6\x80\xA7"},
      {"a pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"a lone high surrogate",
       u"a\xD83D"
       u"b",
       "a\xED\xA0\xBD"
       "b"},
      {"a lone high surrogate at the end", u"a\xD83D", "a\xED\xA0\xBD"},
      {"a lone low surrogate", u"\xDE00", "\xED\xB8\x80"},
      {"Ctrl+Z", u"\x1A", "\x1A"},
  };
  for (const Case& c : kCases) {
    std::string out = "x";
    append_utf16_as_utf8(out, c.units);
    EXPECT_EQ(out, "x" + c.want) << c.name;
  }
}

}  // namespace
}  // namespace frame
