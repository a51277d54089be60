/*
 * Builds benchmark input in two steps: a random Markdown note, then the JSON-RPC line that carries
 * it to a tool. The note grows block by block from the fixed word lists until it is long enough,
 * then is cut to length. Every random choice draws from one generator, so adding, removing or
 * reordering a draw changes all the text after it.
 */
#include "markdown_corpus.h"

#include <random>
#include <vector>

#include "frame/tool_results.h"
#include "frame/utf8_text.h"

namespace bench {
namespace {

const std::vector<std::string> kWords = {
    "matrix", "vector", "eigenvalue", "proof",   "lemma",    "notes",      "chapter",
    "review", "the",    "a",          "of",      "and",      "with",       "between",
    "résumé", "naïve",  "café",       "über",    "function", "derivative", "integral",
    "series", "limit",  "theorem",    "example", "exercise", "question",   "answer"};
const std::vector<std::string> kCjk = {"线性", "代数", "特征值", "矩阵", "复习", "笔记", "证明",
                                       "练习", "理解", "问题",   "答案", "章节", "向量", "空间"};
// A short list, so that longer notes repeat headings.
const std::vector<std::string> kHeadings = {
    "Introduction", "Summary", "Open questions", "Week 1", "Week 2",
    "Exercises",    "Reading", "第三周：特征值", "Résumé", "Notes"};

}  // namespace

std::string markdown_note(std::size_t characters, std::uint32_t seed, double cjk_share) {
  std::mt19937 random(seed);
  auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  // Chinese words are joined without spaces, the others with one between each pair.
  auto sentence = [&](bool cjk, int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
      if (!cjk && i > 0) out += ' ';
      out += cjk ? pick(kCjk) : pick(kWords);
    }
    out += cjk ? "。" : ".";
    return out;
  };

  std::string note;
  while (frame::count_scalar_values(note) < characters) {
    // Of ten equally likely values, 0 gives a heading, 1 to 5 a paragraph, 6 to 8 a task list and
    // 9 fenced code.
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind == 0) {
      const int level = std::uniform_int_distribution<int>(1, 4)(random);
      note.append(static_cast<std::size_t>(level), '#').append(" ").append(pick(kHeadings));
      if (chance(0.5)) note.append(" ").append(std::to_string(random() % 40));
      note.append("\n\n");
    } else if (kind <= 5) {
      const bool cjk = chance(cjk_share);
      for (int s = 0; s < 3; ++s) {
        // Each sentence has 6 to 15 words.
        note += sentence(cjk, 6 + static_cast<int>(random() % 10));
        if (!cjk) note += ' ';
      }
      note += "\n\n";
    } else if (kind <= 8) {
      for (int t = 0; t < 3; ++t) {
        // The second draw happens only when the first fails: 60% open, 20% `[x]`, 20% `[X]`.
        note += chance(0.6) ? "- [ ] " : (chance(0.5) ? "- [x] " : "- [X] ");
        note += sentence(chance(cjk_share), 4);
        note += '\n';
      }
      note += "\n";
    } else {
      note +=
          "```python\n# a comment, not a heading\nfor i in range(10):\n    print(\"value\", "
          "i)\n```\n\n";
    }
  }
  // Cut to exactly `characters` scalar values.
  std::size_t pos = 0;
  // The loop above leaves at least `characters` to step over, so `pos` stays within the note. The
  // cut may fall inside a block and leave a fence unclosed.
  for (std::size_t n = 0; n < characters; ++n) frame::next_code_point(note, pos);
  note.resize(pos);
  return note;
}

std::string tool_call_line(const std::string& tool, const std::string& key, const std::string& text,
                           const std::string& id) {
  // Members in the order the MCP SDKs write them: the id comes last.
  std::string line = R"({"method":"tools/call","params":{"name":)";
  line.append(frame::json_quote(tool));
  line.append(R"(,"arguments":{)")
      .append(frame::json_quote(key))
      .append(":")
      .append(frame::json_quote(text));
  // `id` goes in unquoted, so a string id must bring its own quotes. No line feed is added.
  line.append(R"(}},"jsonrpc":"2.0","id":)").append(id).append("}");
  return line;
}

}  // namespace bench
