#include "frame/field_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "frame/field_lookup_internal.h"
#include "frame/tool_results.h"
#include "frame/utf8_text.h"

namespace frame {
namespace {

using std::nullopt;

// The 25 White_Space characters in UTF-8.
const std::string_view kWhiteSpace[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// A random line of pieces: up to 20 of them in even rounds, up to 200 in odd ones, enough for a
// search to run past a line's first 256 bytes.
template <std::size_t kCount>
std::string random_line(std::mt19937& random, const std::string_view (&pieces)[kCount], int round) {
  std::string line;
  for (int i = static_cast<int>(random() % (round % 2 == 0 ? 20 : 200)); i > 0; --i)
    line += pieces[random() % kCount];
  return line;
}

TEST(FieldLookup, RawFieldCases) {
  struct Case {
    std::string_view line, key;
    std::optional<std::string_view> want;
  };
  const Case kCases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", "id", "7"},
      {R"({"jsonrpc":"2.0","id":"a-1","method":"ping"})", "id", R"("a-1")"},
      {R"({"id":null})", "id", "null"},
      {R"({"id":007})", "id", "007"},
      // The needle is the quoted key and the colon, with nothing between them.
      {R"({"id" : 7})", "id", nullopt},
      {R"({"ID":7})", "id", nullopt},
      {R"({id:7})", "id", nullopt},
      {R"({"user_id":5,"id":6})", "id", "6"},
      {R"({"text":"say \"id\": 1","id":2})", "id", "2"},
      // First occurrence wins, at any depth.
      {R"({"params":{"name":"first"},"name":"second"})", "name", R"("first")"},
      {R"([{"id":1},{"id":2}])", "id", "1"},
      // Bare values end at the first comma or closing brace only, and are trimmed.
      {R"({"id":   7   })", "id", "7"},
      {R"({"id":7 ,"x":1})", "id", "7"},
      {R"({"arguments":{"text":"x","days":3}})", "arguments", R"({"text":"x")"},
      {R"({"days":[5]})", "days", "[5]"},
      {R"({"id":a]b:c"d,"x":1})", "id", R"(a]b:c"d)"},
      {R"({"id":7 8})", "id", "7 8"},
      {R"({"id":   tail)", "id", "tail"},
      {"{\"id\":7\u3000\u00A0", "id", "7"},
      {"{\"id\":\u200B7}", "id", "\u200B7"},  // U+200B is not white space
      // Present but empty.
      {R"({"id":})", "id", ""},
      {R"({"id":,"x":1})", "id", ""},
      {R"({"id": })", "id", ""},
      {R"({"id":)", "id", ""},
      {"{\"id\":\t\u3000", "id", ""},
      // Quoted values keep quotes and escapes; a quote behind an odd run of backslashes is inside.
      {R"({"text":"a\"b"})", "text", R"("a\"b")"},
      {R"({"text":"a\\"})", "text", R"("a\\")"},
      {R"({"text":"a\\\"b"})", "text", R"("a\\\"b")"},
      {R"({"text":"a\\\\"})", "text", R"("a\\\\")"},
      {R"({"text":""})", "text", R"("")"},
      {R"({"text":"x"junk})", "text", R"("x")"},
      {"{\"text\":\u3000\"x\"}", "text", R"("x")"},
      // A string that never closes gives nothing.
      {R"({"text":"abc})", "text", nullopt},
      {R"({"text":")", "text", nullopt},
      {R"({"text":"abc\")", "text", nullopt},
      {R"({"text":"abc\\\")", "text", nullopt},
      {"", "id", nullopt},
      {R"("id")", "id", nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(raw_field(c.line, c.key), c.want) << c.line;
}

TEST(FieldLookup, RawFieldSkipsEveryWhiteSpaceCharacter) {
  for (const std::string_view space : kWhiteSpace) {
    const std::string line = "{\"id\":" + std::string(space) + "7" + std::string(space) + "}";
    EXPECT_EQ(raw_field(line, "id"), "7") << line;
    const std::string quoted = "{\"id\":" + std::string(space) + std::string(space) + "\"x\"}";
    EXPECT_EQ(raw_field(quoted, "id"), R"("x")") << quoted;
  }
}

TEST(FieldLookup, NeedleSearchAgreesWithAPlainSearch) {
  // Random lines dense in near-misses of the needle, from a few bytes to long enough to pass
  // from the SSE2 search of the first 256 bytes to the plain one; the value found must be the
  // one behind the needle that std::string_view::find sees first, and the SSE2 search must give
  // what the plain one gives.
  const std::string_view kPieces[] = {
      "\"id\":", "\"i", "d\"",         "\"",     ":",     "\\\"", "x",        "1",        ",",
      "}",       " ",   "\"method\":", "\"meth", "od\":", "中",   "\"idd\":", "\"\"id\":"};
  const std::string_view kKeys[] = {"id", "method", "d", ""};
  std::mt19937 random(3);
  for (int round = 0; round < 50000; ++round) {
    const std::string line = random_line(random, kPieces, round);
    for (const std::string_view key : kKeys) {
#if defined(__SSE2__)
      ASSERT_EQ(internal::find_value_start_sse2(line, key),
                internal::find_value_start_plain(line, key))
          << line << " / " << key;
#endif
      std::string needle = "\"";
      needle.append(key).append("\":");
      const std::size_t at = std::string_view(line).find(needle);
      const std::optional<std::string_view> raw = raw_field(line, key);
      if (at == std::string::npos) {
        ASSERT_FALSE(raw.has_value()) << line << " / " << key;
        continue;
      }
      // Behind the needle: white space, then the value, or a string that never closes.
      std::string_view rest =
          trim_leading_white_space(std::string_view(line).substr(at + needle.size()));
      if (raw) {
        ASSERT_EQ(raw->data(), rest.data()) << line << " / " << key;
      } else {
        ASSERT_TRUE(rest.starts_with('"')) << line << " / " << key;
      }
    }
  }
}

TEST(FieldLookup, StringFieldCases) {
  struct Case {
    std::string_view line, key;
    std::optional<std::string_view> want;
  };
  using namespace std::string_view_literals;
  const Case kCases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", "method", "ping"},
      {R"({"method":"tools\/list"})", "method", "tools/list"},
      {R"({"text":""})", "text", ""},
      {R"({"text":"a\"b"})", "text", "a\"b"},
      {R"({"text":"a\\"})", "text", "a\\"},
      // Not a string, or the first occurrence is unusable: later ones are not tried.
      {R"({"text":5})", "text", nullopt},
      {R"({"text":})", "text", nullopt},
      {R"({"text":null})", "text", nullopt},
      {R"({"params":{"text":5},"text":"x"})", "text", nullopt},
      {R"({"text":"abc})", "text", nullopt},
      // Short escapes.
      {R"({"t":"\"\\\/\b\f\n\r\t"})", "t", "\"\\/\b\f\n\r\t"},
      {R"({"t":"\x41"})", "t", nullopt},
      {R"({"t":"\'"})", "t", nullopt},
      {R"({"t":"\a"})", "t", nullopt},
      // \u takes at most four characters: an optional plus, then hexadecimal digits only.
      {R"({"t":"\u00e9"})", "t", "é"},
      {R"({"t":"\u00E9"})", "t", "é"},
      {R"({"t":"\u+0e9"})", "t", "é"},
      {R"({"t":"\u+00e9"})", "t",
       "\x0e"
       "9"},
      {R"({"t":"\u41"})", "t", "A"},
      {R"({"t":"\u0041BC"})", "t", "ABC"},
      {R"({"t":"\u004"})", "t", "\x04"},
      {R"({"t":"\u4e2d\u6587"})", "t", "中文"},
      {R"({"t":"\uFFFF"})", "t", "\uFFFF"},
      {R"({"t":"\u0000"})", "t", "\0"sv},
      {R"({"t":"a\u0000b"})", "t", "a\0b"sv},
      {R"({"t":"\u"})", "t", nullopt},
      {R"({"t":"\u+"})", "t", nullopt},
      {R"({"t":"\u-041"})", "t", nullopt},
      {R"({"t":"\u0-41"})", "t", nullopt},
      {R"({"t":"\u12G4"})", "t", nullopt},
      {R"({"t":"\u 041"})", "t", nullopt},
      {R"({"t":"\u++41"})", "t", nullopt},
      // Surrogates are refused, alone or as a pair; the character itself passes unescaped.
      {R"({"t":"\uD83D\uDE00"})", "t", nullopt},
      {R"({"t":"\udfff"})", "t", nullopt},
      {R"({"t":"\uD800"})", "t", nullopt},  // the lowest surrogate, alone
      {R"({"t":"a\uD800b"})", "t", nullopt},
      {R"({"t":"\ud7ff"})", "t", "\uD7FF"},
      {R"({"t":"😀"})", "t", "😀"},
      // Control and non-ASCII characters inside the string pass unchanged.
      {"{\"t\":\"a\tb\u0085中\"}", "t", "a\tb\u0085中"},
  };
  for (const Case& c : kCases) EXPECT_EQ(string_field(c.line, c.key), c.want) << c.line;
}

// The state of a bounded read tells each way a value may fall short, and a walk that declines
// leaves the text to decoding; one that takes it decides by what it found.
TEST(FieldLookup, BoundedTextStates) {
  using frame::TextState;
  struct Case {
    std::string_view line;
    std::size_t max_characters;
    TextState want;
    std::string_view decoded = "";
  };
  const Case kCases[] = {
      {R"({"t":"abc"})", 3, TextState::kText, "abc"},
      {R"({"t":"a\u00e9"})", 2, TextState::kText, "aé"},
      {R"({"t":"abcd"})", 3, TextState::kTooLong},
      // Far over the bound on its length alone: only its escapes are looked at.
      {R"({"t":"abcdefghijklmnopqrstuvwxyz"})", 3, TextState::kTooLong},
      {R"({"t":"abcdefghijklmnopqrstuvwxy\q"})", 3, TextState::kUndecodable},
      {R"({"t":"a\qb"})", 3, TextState::kUndecodable},
      {R"({"t":5})", 3, TextState::kNotAString},
      {R"({"t":"never closes)", 30, TextState::kNotAString},
      {R"({"s":"abcd"})", 3, TextState::kMissing},
      {"{\"t\": \u3000\"a\"}", 3, TextState::kText, "a"},
  };
  for (const Case& c : kCases) {
    const BoundedText text = read_bounded_text(c.line, "t", c.max_characters);
    EXPECT_EQ(text.state, c.want) << c.line;
    EXPECT_EQ(text.text, c.decoded) << c.line;
    EXPECT_EQ(text.characters, c.want == TextState::kText ? count_scalar_values(c.decoded) : 0)
        << c.line;
  }
  // A walk is handed what follows the opening quote, no more than six bytes a character and the
  // closing quote; the characters it gives decide, and a text it takes is never decoded. One it
  // declines is decoded and handed over only when it is within the bound.
  std::string handed;
  const auto walk = [&handed](std::string_view rest) {
    handed = rest;
    return std::optional<std::size_t>(rest.size());
  };
  std::vector<std::string> taken;
  const auto take = [&taken](std::string&& text) { taken.push_back(std::move(text)); };
  const TextRead walked = read_bounded_text(R"({"t":"ab"},"x":1})", "t", 1, walk, take);
  EXPECT_EQ(handed, R"(ab"},"x)");  // seven bytes: six for the one character, one for its quote
  EXPECT_EQ(walked.state, TextState::kTooLong);
  EXPECT_EQ(walked.characters, 0u);
  const TextRead within = read_bounded_text(R"({"t":"ab"})", "t", 10, walk, take);
  EXPECT_EQ(within.state, TextState::kText);
  EXPECT_EQ(within.characters, 4u);  // what the walk said: the length of its view, `ab"}`
  EXPECT_TRUE(taken.empty());
  const auto decline = [](std::string_view) { return std::optional<std::size_t>(); };
  const TextRead declined = read_bounded_text(R"({"t":"a\u00e9"})", "t", 2, decline, take);
  EXPECT_EQ(declined.state, TextState::kText);
  EXPECT_EQ(declined.characters, 2u);
  EXPECT_EQ(taken, std::vector<std::string>{"aé"});
  EXPECT_EQ(read_bounded_text(R"({"t":"a\u00e9"})", "t", 1, decline, take).state,
            TextState::kTooLong);
  EXPECT_EQ(taken.size(), 1u);
}

TEST(FieldLookup, BoundedTextAgreesWithStringFieldAndACount) {
  const std::string_view kPieces[] = {"a",      "中",    "😀",   "\\n",     "\\u00e9", "\\u4e2d",
                                      "\\u+7f", "\\u41", "\\x", "\\uD800", "\\"};
  std::mt19937 random(5);
  for (int round = 0; round < 200000; ++round) {
    std::string content;
    for (int i = static_cast<int>(random() % 40); i > 0; --i) {
      const std::size_t piece = random() % std::size(kPieces);
      if (piece >= 8 && random() % 16 != 0) continue;  // mostly decodable contents
      content += kPieces[piece];
    }
    const std::size_t max_characters = random() % 24;
    const std::string line = "{\"t\":\"" + content + "\"}";
    const std::optional<std::string> whole = string_field(line, "t");
    const bool too_long = whole && count_scalar_values(*whole) > max_characters;
    const BoundedText bounded = read_bounded_text(line, "t", max_characters);
    if (!whole) {
      // A bad escape, or a lone backslash at the end that leaves the string unclosed.
      ASSERT_TRUE(bounded.state == frame::TextState::kUndecodable ||
                  bounded.state == frame::TextState::kNotAString)
          << line;
      continue;
    }
    const frame::TextState want = too_long ? frame::TextState::kTooLong : frame::TextState::kText;
    ASSERT_EQ(bounded.state, want) << line << " within " << max_characters;
    if (want == frame::TextState::kText) {
      ASSERT_EQ(bounded.text, *whole) << line;
      ASSERT_EQ(bounded.characters, count_scalar_values(*whole)) << line;
    }
  }
}

TEST(FieldLookup, IntegerFieldCases) {
  struct Case {
    std::string_view line;
    std::optional<std::uint64_t> want;
  };
  const Case kCases[] = {
      {R"({"days":7})", 7},
      {R"({"days": +7})", 7},
      {R"({"days":007})", 7},
      {R"({"days":0})", 0},
      {R"({"days":7 ,"x":1})", 7},
      {"{\"days\":\u30007\u3000}", 7},
      {R"({"days":18446744073709551615})", UINT64_MAX},
      {R"({"days":000000000000000000000018446744073709551615})", UINT64_MAX},
      {R"({"days":18446744073709551616})", nullopt},
      {R"({"days":99999999999999999999})", nullopt},
      {R"({"days":-7})", nullopt},
      {R"({"days":-0})", nullopt},
      {R"({"days":"7"})", nullopt},
      {R"({"days":7.0})", nullopt},
      {R"({"days":1e3})", nullopt},
      {R"({"days":null})", nullopt},
      {R"({"days":true})", nullopt},
      {R"({"days":+})", nullopt},
      {R"({"days":-})", nullopt},
      {R"({"days":++7})", nullopt},
      {R"({"days":7 8})", nullopt},
      {R"({"days":})", nullopt},
      {R"({"days":[5]})", nullopt},
      {R"({"other":5})", nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(integer_field(c.line, "days"), c.want) << c.line;
}

TEST(FieldLookup, StringFieldReadsBackWhatJsonQuoteWrote) {
  using namespace std::string_view_literals;
  const std::string_view kTexts[] = {
      "",
      "plain",
      "\t\n\r\"\\",
      "\b\f\x1b\x7f\u0085\u009f",
      "\0mid\0"sv,
      "a/b\\/c",
      "\\\"\\\\\"",
      "\"id\":1,\"method\":\"x\"}",
      "é\u00A0\u2028\u2029中文😀",
      "ends with backslash \\",
      "\\u0041 stays as written",
  };
  for (const std::string_view text : kTexts) {
    const std::string line = "{\"id\":1,\"text\":" + json_quote(text) + "}";
    EXPECT_EQ(string_field(line, "text"), std::string(text)) << line;
    EXPECT_EQ(raw_field(line, "id"), "1") << line;
  }
}

}  // namespace
}  // namespace frame
