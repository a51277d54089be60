#include "prose-auditor/markdown_analysis.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "frame/tool_results.h"
#include "frame/utf8_text.h"
#include "prose-auditor/escaped_markdown.h"
#include "prose-auditor/heading_rules.h"
#include "prose-auditor/string_set.h"

namespace prose_auditor {

// Found by GoogleTest through the argument's namespace, so failures show the five counts.
void PrintTo(const MarkdownCounts& c, std::ostream* os) {
  *os << "{lines " << c.lines << ", headings " << c.headings << ", tasks " << c.tasks << ", open "
      << c.open_tasks << ", issues " << c.issues << "}";
}

namespace {

TEST(MarkdownAnalysis, Counts) {
  struct Case {
    std::string text;
    MarkdownCounts want;  // lines, headings, tasks, open_tasks, issues
  };
  const Case kCases[] = {
      // Line splitting.
      {"", {0, 0, 0, 0, 0}},
      {"a", {1, 0, 0, 0, 0}},
      {"a\n", {1, 0, 0, 0, 0}},
      {"a\nb", {2, 0, 0, 0, 0}},
      {"a\n\n", {2, 0, 0, 0, 0}},
      {"\n", {1, 0, 0, 0, 0}},
      {"a\r\nb\r\n", {2, 0, 0, 0, 0}},
      {"a\rb", {1, 0, 0, 0, 0}},
      {"# A\r\n# A\r\n", {2, 2, 0, 0, 1}},
      {"# A\r", {1, 1, 0, 0, 0}},  // the kept carriage return is trimmed from the key
      // What is a heading.
      {"# A", {1, 1, 0, 0, 0}},
      {"#A", {1, 0, 0, 0, 0}},
      {"#\tA", {1, 0, 0, 0, 0}},
      {"#\u00A0A", {1, 0, 0, 0, 0}},
      {"#", {1, 0, 0, 0, 0}},
      {"##", {1, 0, 0, 0, 0}},
      {"# ", {1, 1, 0, 0, 0}},
      {"###### A", {1, 1, 0, 0, 0}},
      {"####### A", {1, 0, 0, 0, 0}},
      {"   ## A", {1, 1, 0, 0, 0}},
      {"\t# A", {1, 1, 0, 0, 0}},
      {"\u3000# A", {1, 1, 0, 0, 0}},
      {"\u2003\t # A", {1, 1, 0, 0, 0}},
      {"> # A", {1, 0, 0, 0, 0}},
      {"\\# A", {1, 0, 0, 0, 0}},
      // Skipped levels.
      {"## A\n#### B", {2, 2, 0, 0, 1}},
      {"### A", {1, 1, 0, 0, 0}},
      {"#### A\n## B", {2, 2, 0, 0, 0}},
      {"# A\n## B\n# C\n### D", {4, 4, 0, 0, 1}},
      {"# A\n## B\n### C\n# D\n## E", {5, 5, 0, 0, 0}},
      {"# A\n#### B\n###### C", {3, 3, 0, 0, 2}},
      {"# A\ntext\n### B", {3, 2, 0, 0, 1}},
      // Duplicates, across levels and letter case; every repetition counts.
      {"# Intro\n## intro", {2, 2, 0, 0, 1}},
      {"# Intro\n### INTRO", {2, 2, 0, 0, 2}},
      {"# A\n# A\n# A", {3, 3, 0, 0, 2}},
      {"# A\n### A", {2, 2, 0, 0, 2}},
      {"# C\n# C#", {2, 2, 0, 0, 1}},
      {"# C\n# C ###", {2, 2, 0, 0, 1}},
      {"## Intro ##\n# intro", {2, 2, 0, 0, 1}},
      {"# A  B\n# A B", {2, 2, 0, 0, 0}},
      {"## A # #\n## a # ##", {2, 2, 0, 0, 1}},
      {"## A # #\n## a #", {2, 2, 0, 0, 0}},
      {"# \n## ", {2, 2, 0, 0, 1}},
      {"# #\n# ", {2, 2, 0, 0, 1}},
      {"# A\u3000\n# A", {2, 2, 0, 0, 1}},
      {"# C#\n# C♯", {2, 2, 0, 0, 0}},
      // Unicode case.
      {"# Σ\n# σ", {2, 2, 0, 0, 1}},
      {"# ΑΣ\n# ας", {2, 2, 0, 0, 1}},
      {"# ΑΣ\n# ασ", {2, 2, 0, 0, 0}},
      {"# İ\n# i", {2, 2, 0, 0, 0}},
      {"# İ\n# i\u0307", {2, 2, 0, 0, 1}},
      {"# ẞ\n# ß", {2, 2, 0, 0, 1}},
      {"# Ǆ\n# ǅ\n# ǆ", {3, 3, 0, 0, 2}},
      {"# Ärger\n# ärger", {2, 2, 0, 0, 1}},
      {"# 中文\n# 中文", {2, 2, 0, 0, 1}},
      // Keys longer than the 64 bytes lower-cased on the stack, and one byte either side of it.
      {"# " + std::string(64, 'A') + "\n# " + std::string(64, 'a'), {2, 2, 0, 0, 1}},
      {"# " + std::string(65, 'A') + "\n# " + std::string(65, 'a'), {2, 2, 0, 0, 1}},
      {"# " + std::string(63, 'A') + "\n# " + std::string(64, 'a'), {2, 2, 0, 0, 0}},
      {"# " + std::string(70, 'A') + "É\n# " + std::string(70, 'a') + "é", {2, 2, 0, 0, 1}},
      // Fences: either kind closes either; headings inside are not counted and leave the level.
      {"```\n# A\n```\n# A", {4, 1, 0, 0, 0}},
      {"```python\n# A\n~~~\n# B", {4, 1, 0, 0, 0}},
      {"~~~\n# A\n```\n# B", {4, 1, 0, 0, 0}},
      {"  ```\n# A", {2, 0, 0, 0, 0}},
      {"```\n# A\n## B", {3, 0, 0, 0, 0}},
      {"# A\n```\n## B\n```\n### C", {5, 2, 0, 0, 1}},
      {"## A\n```\n# B\n```\n#### C", {5, 2, 0, 0, 1}},
      {"``\n# A", {2, 1, 0, 0, 0}},
      {"> ```\n# A", {2, 1, 0, 0, 0}},
      {"# A\n```\n```\n# A", {4, 2, 0, 0, 1}},
      // Task lines: anywhere in the line, inside fences too, once per line.
      {"- [ ] a", {1, 0, 1, 1, 0}},
      {"- [x] a", {1, 0, 1, 0, 0}},
      {"[X] a", {1, 0, 1, 0, 0}},
      {"- [ ] a [x] b", {1, 0, 1, 1, 0}},
      {"[x] [ ] [ ]", {1, 0, 1, 1, 0}},
      {"- [ x] a", {1, 0, 0, 0, 0}},
      {"- [] a", {1, 0, 0, 0, 0}},
      {"- [y] a", {1, 0, 0, 0, 0}},
      {"[[ ]", {1, 0, 1, 1, 0}},
      {"text [x]", {1, 0, 1, 0, 0}},
      {"[ ]\n[ ]\n[x]", {3, 0, 3, 2, 0}},
      {"```\n- [ ] inside\n```", {3, 0, 1, 1, 0}},
      {"# [ ] Plan", {1, 1, 1, 1, 0}},
      {"- [　] full-width space", {1, 0, 0, 0, 0}},
      {"- [ ] a\n- [ ] b\n- [x] c", {3, 0, 3, 2, 0}},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(analyze_markdown(c.text), c.want) << testing::PrintToString(c.text);
}

// Headings and fences may be indented by any White_Space character; the walks' first-byte filter
// (kRuleLineStarts) must let every one of them through to the rules, in the decoded walk and in
// the escaped one.
TEST(MarkdownAnalysis, EveryWhiteSpaceCharacterIndents) {
  const char32_t kWhiteSpace[] = {0x09,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                                  0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                  0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029,
                                  0x202F, 0x205F, 0x3000};  // and U+000A, which ends lines
  for (const char32_t code_point : kWhiteSpace) {
    std::string w;
    frame::append_utf8(w, code_point);
    const std::string text = w + "# A\n" + w + "### C\n" + w + "```\n# hidden\n" + w + "```\n";
    const MarkdownCounts want{5, 2, 0, 0, 1};
    EXPECT_EQ(analyze_markdown(text), want) << std::hex << static_cast<unsigned>(code_point);
    // The escaped walk reads the text as a request carries it; it leaves a text with a `\u`
    // escape (U+000B) to the decoded walk above, and must take every other one.
    const std::string quoted = frame::json_quote(text);
    const std::optional<EscapedTextAnalysis> walked =
        analyze_quoted_markdown(std::string_view(quoted).substr(1));
    if (quoted.find("\\u") == std::string::npos) {
      ASSERT_TRUE(walked.has_value()) << std::hex << static_cast<unsigned>(code_point);
      EXPECT_EQ(walked->counts, want) << std::hex << static_cast<unsigned>(code_point);
    }
  }
}

// The set of heading keys, held to std::set over keys that collide often, enough of them to grow
// the table many times: short ones from a small alphabet, the empty one, and prefixes of a few
// longer strings, of every length on both sides of where the set stops keeping them in a slot
// (16 bytes) and of the sizes its two words change at (4 and 8), which differ from each other
// in one byte anywhere.
TEST(MarkdownAnalysis, StringSetAgreesWithStdSet) {
  std::mt19937 random(7);
  std::string bases[4];
  for (std::string& base : bases) {
    base.resize(24);
    for (char& c : base) c = static_cast<char>('a' + random() % 26);
  }
  StringSet set;
  std::set<std::string> want;
  for (int i = 0; i < 40000; ++i) {
    std::string key;
    if (i % 2 == 0) {
      key.resize(random() % 5);
      for (char& c : key) c = static_cast<char>('a' + random() % 6);
    } else {
      key = bases[random() % std::size(bases)].substr(0, random() % 25);
      if (!key.empty() && random() % 2 == 0) key[random() % key.size()] = 'A';
    }
    ASSERT_EQ(set.insert(key), want.insert(key).second) << key;
  }
  EXPECT_GT(want.size(), 1000u);
}

// Short keys are told apart by two words read inside them, and keys of different lengths can
// have the same words: every run of one letter from 8 to 16 bytes has the same first and last
// eight, from 4 to 7 the same first and last four, and "aa" and "aaa" the same three bytes.
// Enough of them, with other headings among them, land on each other's probe paths; only equal
// keys are duplicates.
TEST(MarkdownAnalysis, HeadingKeysOfTheSameWordsButOtherLengthsDiffer) {
  std::string text;
  std::uint64_t headings = 0;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    for (std::size_t length = 1; length <= 16; ++length) {
      text += "# " + std::string(length, letter) + "\n# " + letter + std::to_string(length) + "\n";
      headings += 2;
    }
  }
  EXPECT_EQ(analyze_markdown(text), (MarkdownCounts{headings, headings, 0, 0, 0}));
  // Each of them again is a duplicate.
  EXPECT_EQ(analyze_markdown(text + text).issues, headings);
}

// Headings are the same when their keys are: trimmed, without trailing "#", trimmed again and
// lower-cased.
TEST(MarkdownAnalysis, HeadingKeys) {
  struct Case {
    std::string_view after_marks, other;  // what follows "#" in two headings
    bool same;                            // whether the second repeats the first
  };
  const Case kCases[] = {
      {" Intro ##", " intro", true},
      {" C#", " c", true},
      {" A # #", " a # ##", true},  // the inner "#" stays
      {" A # #", " a", false},
      {" #", " ", true},
      {"  A  B  ", " a  b", true},
      {"  A  B  ", " a b", false},
      {" \u3000Ω\u00A0#\u2003", " ω", true},
  };
  for (const Case& c : kCases) {
    HeadingRules rules;
    for (const std::string_view after_marks : {c.after_marks, c.other}) {
      std::string line = "#";
      line += after_marks;
      rules.take(line);
    }
    EXPECT_EQ(rules.headings(), 2u) << c.after_marks;
    EXPECT_EQ(rules.issues(), c.same ? 1u : 0u) << c.after_marks << " / " << c.other;
  }
}

}  // namespace
}  // namespace prose_auditor
