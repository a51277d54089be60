// The Markdown analysis of a text read where it stands in a request line, escaped between the
// quotes of a JSON string, in one pass that also finds the text's closing quote.
#ifndef PROSE_AUDITOR_ESCAPED_MARKDOWN_H_
#define PROSE_AUDITOR_ESCAPED_MARKDOWN_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "prose-auditor/markdown_analysis.h"

namespace prose_auditor {

// The counts and the character count of a text given escaped.
struct EscapedTextAnalysis {
  MarkdownCounts counts;         // of the decoded text
  std::uint64_t characters = 0;  // Unicode scalar values of the decoded text

  friend bool operator==(const EscapedTextAnalysis&, const EscapedTextAnalysis&) = default;
};

// Returns the analysis of the text whose escaped form starts `rest` and ends at the first quote
// in it that no backslash escapes: what analyze_markdown and a count of the decoded text give.
// `rest` is what follows a string's opening quote in a request line. Returns nullopt when there
// is no such quote, and when the text needs more than the walk (a `\u` escape, or a raw line
// feed) or may not decode, for the caller to decode the text whole.
[[nodiscard]] std::optional<EscapedTextAnalysis> analyze_quoted_markdown(std::string_view rest);

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_ESCAPED_MARKDOWN_H_
