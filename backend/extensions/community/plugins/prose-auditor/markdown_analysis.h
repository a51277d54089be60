// Line-based Markdown analysis: lines, headings, task lines, open task lines, and heading
// problems (skipped levels and duplicate headings). No document tree is built.
#ifndef PROSE_AUDITOR_MARKDOWN_ANALYSIS_H_
#define PROSE_AUDITOR_MARKDOWN_ANALYSIS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prose_auditor {

struct MarkdownCounts {
  std::uint64_t lines = 0;
  std::uint64_t headings = 0;    // ATX headings outside fenced code
  std::uint64_t tasks = 0;       // lines holding "[ ]", "[x]" or "[X]"
  std::uint64_t open_tasks = 0;  // lines holding "[ ]"
  std::uint64_t issues = 0;      // skipped heading levels plus duplicate headings

  friend bool operator==(const MarkdownCounts&, const MarkdownCounts&) = default;
};

// Returns the counts of `text` (valid UTF-8). Lines end at "\n" or "\r\n"; a text ending in a
// line feed has no empty last line, and the empty text has no lines.
[[nodiscard]] MarkdownCounts analyze_markdown(std::string_view text);

// The counts and the character count of a text given escaped, as it stands between the quotes of
// a JSON string, or that the text does not decode.
struct EscapedTextAnalysis {
  bool decodes = true;
  MarkdownCounts counts;         // of the decoded text; all zero when it does not decode
  std::uint64_t characters = 0;  // Unicode scalar values of the decoded text

  friend bool operator==(const EscapedTextAnalysis&, const EscapedTextAnalysis&) = default;
};

// Returns the analysis of the text whose escaped form is `escaped`, read in one pass without
// decoding it whole: as analyze_markdown and a count of the decoded text would give.
[[nodiscard]] EscapedTextAnalysis analyze_escaped_markdown(std::string_view escaped);

// A text read from a request line up to its closing quote.
struct QuotedTextAnalysis {
  EscapedTextAnalysis analysis;
  std::string_view escaped;  // the text's escaped form, the string's content, in the line

  friend bool operator==(const QuotedTextAnalysis&, const QuotedTextAnalysis&) = default;
};

// Returns the analysis of the text whose escaped form starts `rest` and ends at the first quote
// in it that no backslash escapes, as analyze_escaped_markdown gives it for that form; `rest` is
// what follows a string's opening quote in a request line. The walk finds the closing quote as
// it goes. Returns nullopt when there is no such quote, and when the text needs more than the
// walk (a `\u` escape) or does not decode, for the caller to find the text's end and look again.
[[nodiscard]] std::optional<QuotedTextAnalysis> analyze_quoted_markdown(std::string_view rest);

// Returns the key under which the heading text `after_marks` (what follows the "#" run) is
// compared for duplicates: trimmed, trailing "#" removed, trimmed again, lower-cased.
[[nodiscard]] std::string heading_key(std::string_view after_marks);

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_MARKDOWN_ANALYSIS_H_
