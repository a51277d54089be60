// Line-based Markdown analysis: lines, headings, task lines, open task lines, and heading
// problems (skipped levels and duplicate headings). No document tree is built.
#ifndef PROSE_AUDITOR_MARKDOWN_ANALYSIS_H_
#define PROSE_AUDITOR_MARKDOWN_ANALYSIS_H_

#include <cstdint>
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

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_MARKDOWN_ANALYSIS_H_
