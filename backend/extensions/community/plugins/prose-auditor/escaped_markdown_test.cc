#include "prose-auditor/escaped_markdown.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "frame/cpu_features.h"
#include "frame/field_lookup.h"
#include "prose-auditor/escaped_markdown_internal.h"

namespace prose_auditor {
namespace {

using Outcome = internal::EscapedWalk::Outcome;

// Each build of the walk over escaped text that this processor can run.
struct WalkBuild {
  std::string_view name;
  internal::EscapedWalk (*walk)(std::string_view);
};

std::vector<WalkBuild> walk_builds() {
  std::vector<WalkBuild> builds = {{"portable", internal::walk_quoted_markdown_portable}};
#if defined(__x86_64__)
  if (frame::has_avx2()) builds.push_back({"avx2", internal::walk_quoted_markdown});
#endif
  return builds;
}

// Pieces of escaped text as clients write them: plain bytes and characters, every short escape,
// runs of backslashes, marks cut at every place, headings, fences and indentation.
constexpr std::string_view kShortPieces[] = {"\\n",     "\\n",
                                             "\\r\\n",  "\\r",
                                             "\\t",     "\\\"",
                                             "\\\\",    "\\\\n",
                                             "\\\\\\n", "\\/",
                                             "\\b",     "\\f",
                                             "[ ]",     "[x]",
                                             "[X",      "]",
                                             "[",       " ",
                                             "a",       "n",
                                             "中",      "# ",
                                             "## ",     "#### ",
                                             "#",       "```",
                                             "~~~",     "``",
                                             "~~",      "\t",
                                             "\u3000",  "\u00A0",
                                             "x #",     "Σ",
                                             "\u2003",  "\u0085",
                                             "\r",      "bcdefghijklmnopqrstuvwxyz0123456"};

// Pieces that the walk leaves to the full decoding or that make the text undecodable.
// A raw line feed, which no request line holds, is left to the full decoding too.
constexpr std::string_view kOtherPieces[] = {"\\u0020", "\\u005B", "\\u000a", "\\u00e9", "\\u+00a",
                                             "\\q",     "\\u12",   "\\uD800", "\n"};

std::string random_text(std::mt19937& random, bool with_other_pieces) {
  std::string text;
  // Mostly short texts that cross the 64-byte blocks at every offset; some long enough to need
  // several runs of blocks (of 4 KiB).
  const int pieces = static_cast<int>(random() % 8 == 0 ? 1600 + random() % 1600 : random() % 60);
  for (int i = 0; i < pieces; ++i) {
    if (with_other_pieces && random() % 40 == 0) {
      text += kOtherPieces[random() % std::size(kOtherPieces)];
    } else {
      text += kShortPieces[random() % std::size(kShortPieces)];
    }
  }
  // Now and then a lone backslash at the end, which escapes nothing.
  if (random() % 50 == 0) text += '\\';
  return text;
}

TEST(EscapedMarkdown, Examples) {
  struct Case {
    std::string_view escaped;
    std::optional<EscapedTextAnalysis> want;  // nullopt: the text does not decode
  };
  const Case kCases[] = {
      {"", EscapedTextAnalysis{{0, 0, 0, 0, 0}, 0}},
      {"\\n", EscapedTextAnalysis{{1, 0, 0, 0, 0}, 1}},
      {"# A\\n- [ ] t", EscapedTextAnalysis{{2, 1, 1, 1, 0}, 11}},
      // An escaped backslash before "n" is no line feed, and "[\\t]" is no mark.
      {"a\\\\nb [\\t]", EscapedTextAnalysis{{1, 0, 0, 0, 0}, 8}},
      // A heading whose line is decoded before the rules see it; the second repeats it.
      {"# \\\"Q\\\"\\r\\n#  \\\"q\\\" #", EscapedTextAnalysis{{2, 2, 0, 0, 1}, 15}},
      {"\\t# A\\n\\u0020# A", EscapedTextAnalysis{{2, 2, 0, 0, 1}, 9}},
      {"[\\u0020]", EscapedTextAnalysis{{1, 0, 1, 1, 0}, 3}},
      {"a\\u000ab", EscapedTextAnalysis{{2, 0, 0, 0, 0}, 3}},
      // Two fence characters open no fence: the heading after them counts; three do.
      {"``\\n# A", EscapedTextAnalysis{{2, 1, 0, 0, 0}, 6}},
      {"~~\\n# A", EscapedTextAnalysis{{2, 1, 0, 0, 0}, 6}},
      {"```\\n# A", EscapedTextAnalysis{{2, 0, 0, 0, 0}, 7}},
      {"a\\", std::nullopt},
      {"a\\qb", std::nullopt},
      {"# A\\n\\x", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(internal::analyze_escaped_markdown_plain(c.escaped), c.want) << c.escaped;
    // The walk gives the same, but for what it leaves to a full decoding.
    const std::string rest = std::string(c.escaped) + "\"";
    const std::optional<EscapedTextAnalysis> got = analyze_quoted_markdown(rest);
    if (got) {
      EXPECT_EQ(got, c.want) << c.escaped;
    } else {
      EXPECT_TRUE(!c.want || c.escaped.find("\\u") != std::string_view::npos) << c.escaped;
    }
  }
}

// What a request line may hold behind a text's closing quote: the rest of the request, more
// strings with escapes, quotes and backslashes, and nothing at all.
constexpr std::string_view kLineEnds[] = {"\"}},\"jsonrpc\":\"2.0\",\"id\":1}",
                                          "\"",
                                          "\",\"x\":\"\\n# A\\\"\"}",
                                          "\"\\",
                                          "",
                                          "\"# A\\n[ ]\"",
                                          "\\",
                                          "\\\""};

TEST(EscapedMarkdown, QuotedWalkEndsAtTheClosingQuote) {
  std::mt19937 random(17);
  for (int round = 0; round < 40000; ++round) {
    const bool with_other_pieces = round % 2 == 1;
    std::string rest = random_text(random, with_other_pieces) +
                       std::string(kLineEnds[random() % std::size(kLineEnds)]);
    // Now and then a long rest of the line, so that the closing quote falls anywhere in a run of
    // blocks, and lines handed over before it run on past it.
    if (random() % 3 == 0) rest += random_text(random, false);
    // The text's end as the field lookup finds it, and what the text gives walked whole.
    const std::string line = R"({"text":")" + rest;
    const std::optional<std::string_view> raw = frame::raw_field(line, "text");
    const std::optional<std::string_view> content =
        raw ? std::optional(raw->substr(1, raw->size() - 2)) : std::nullopt;
    const std::optional<EscapedTextAnalysis> want =
        content ? internal::analyze_escaped_markdown_plain(*content) : std::nullopt;
    const std::optional<EscapedTextAnalysis> got = analyze_quoted_markdown(rest);
    if (got) {
      ASSERT_TRUE(want) << testing::PrintToString(rest);
      ASSERT_EQ(*got, *want) << testing::PrintToString(rest);
    } else if (!with_other_pieces) {
      // Without `\u` escapes the walk tells every text that decodes and closes.
      ASSERT_FALSE(want) << testing::PrintToString(rest);
    }
    for (const WalkBuild& build : walk_builds()) {
      const internal::EscapedWalk walk = build.walk(rest);
      ASSERT_EQ(walk.outcome == Outcome::kCounted, got.has_value())
          << build.name << testing::PrintToString(rest);
      // Only a text with a `\u` escape or a raw line feed is left to the full decoding.
      if (walk.outcome == Outcome::kNeedsDecoding) {
        ASSERT_TRUE(with_other_pieces) << build.name << testing::PrintToString(rest);
      }
      if (got) {
        ASSERT_EQ(walk.counts, got->counts) << build.name << testing::PrintToString(rest);
        ASSERT_EQ(walk.characters, got->characters) << build.name << testing::PrintToString(rest);
        // The walk ends where the field lookup finds the closing quote.
        ASSERT_EQ(walk.size, content->size()) << build.name << testing::PrintToString(rest);
      }
      if (walk.outcome == Outcome::kUnclosed) {
        ASSERT_FALSE(content) << build.name << testing::PrintToString(rest);
      }
    }
  }
}

TEST(EscapedMarkdown, QuotedExamples) {
  // Filler that puts the last heading's line in the first block and the closing quote in the
  // next one, where the line has been handed over before the walk reaches the quote.
  const std::string filler(50, 'x');
  const std::string heading_at_block_end = "# Tail\\n" + filler + "\\n# tail\"}},\"id\":1}";
  struct Case {
    std::string rest;
    std::optional<EscapedTextAnalysis> want;
    std::size_t escaped_size = 0;  // how far the text runs, up to its closing quote
  };
  const Case kCases[] = {
      {"\"", EscapedTextAnalysis{{0, 0, 0, 0, 0}, 0}, 0},
      {"# A\\n- [ ] t\",\"id\":1}", EscapedTextAnalysis{{2, 1, 1, 1, 0}, 11}, 12},
      // An escaped quote goes on; after an escaped backslash, the quote closes.
      {"a\\\"b\\\\\"c\"", EscapedTextAnalysis{{1, 0, 0, 0, 0}, 4}, 6},
      // The heading key stops at the closing quote, so the two headings are the same.
      {heading_at_block_end, EscapedTextAnalysis{{3, 2, 0, 0, 1}, 64}, 66},
      // The closing quote as the first byte of the second block, after a line feed.
      {std::string(62, 'a') + "\\n\"}", EscapedTextAnalysis{{1, 0, 0, 0, 0}, 63}, 64},
      {"no closing quote", std::nullopt},
      {"a\\\"", std::nullopt},
      {"\\u0041\"", std::nullopt},
      {"a\\qb\"", std::nullopt},
  };
  for (const Case& c : kCases) {
    const std::optional<EscapedTextAnalysis> got = analyze_quoted_markdown(c.rest);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.rest;
    if (!got || !c.want) continue;
    EXPECT_EQ(*got, *c.want) << c.rest;
    EXPECT_EQ(internal::walk_quoted_markdown(c.rest).size, c.escaped_size) << c.rest;
  }
}

#if defined(__x86_64__)
TEST(EscapedMarkdown, WideBlockMasksAgreeWithThePlainOnes) {
  if (!frame::has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(29);
  const char kBytes[] = {'\\',   'n',    '[',    ']',  ' ',    'x',    'X',    '\n',
                         '#',    '`',    '~',    '\t', '\r',   '\xC2', '\xE1', '\xE3',
                         '\xE4', '\x80', '\xBF', 'a',  '\x0B', '\x5C', '"'};
  // Enough blocks for the lanes that count the leads to run high.
  constexpr std::size_t kBlocks = internal::kMaxRun;
  for (int round = 0; round < 2000; ++round) {
    char bytes[kBlocks * internal::kBlock + 2];
    // Some runs are one byte over and over, so that every lane counts to the most it can.
    const bool same = round % 20 == 0;
    const char first = kBytes[random() % std::size(kBytes)];
    for (char& byte : bytes) byte = same ? first : kBytes[random() % std::size(kBytes)];
    const std::size_t blocks = same ? kBlocks : 1 + random() % kBlocks;
    internal::EscapedMasks wide[kBlocks], plain[kBlocks];
    const internal::RunTotals wide_totals = internal::find_escaped_masks_avx2(bytes, blocks, wide);
    const internal::RunTotals plain_totals =
        internal::find_escaped_masks_plain(bytes, blocks, plain);
    const std::string_view run(bytes, blocks * internal::kBlock + 2);
    ASSERT_EQ(wide_totals.leads, plain_totals.leads) << testing::PrintToString(run);
    ASSERT_EQ(wide_totals.raw_line_feed, plain_totals.raw_line_feed) << testing::PrintToString(run);
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::string_view block(bytes + b * internal::kBlock, internal::kBlock + 2);
      ASSERT_EQ(wide[b].backslashes, plain[b].backslashes) << testing::PrintToString(block);
      ASSERT_EQ(wide[b].letters_n, plain[b].letters_n) << testing::PrintToString(block);
      ASSERT_EQ(wide[b].brackets, plain[b].brackets) << testing::PrintToString(block);
      ASSERT_EQ(wide[b].may_matter, plain[b].may_matter) << testing::PrintToString(block);
      ASSERT_EQ(wide[b].quotes, plain[b].quotes) << testing::PrintToString(block);
    }
  }
}
#endif

}  // namespace
}  // namespace prose_auditor
