// One walk over the lines does all four counts; the only state carried from line to line is the
// fence flag, the previous heading level and the set of heading keys seen. It serves only texts
// that are decoded before they are walked (those with a `\u` escape): the escaped walk
// (escaped_markdown.cc) takes the others where they stand in the request line.
#include "prose-auditor/markdown_analysis.h"

#include <cstring>

#include "prose-auditor/heading_rules.h"
#include "prose-auditor/line_rules.h"

namespace prose_auditor {

MarkdownCounts analyze_markdown(std::string_view text) {
  MarkdownCounts counts;
  HeadingRules rules;
  std::size_t start = 0;
  while (start < text.size()) {
    const void* feed = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t stop =
        feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data())
                        : text.size();
    const std::string_view line =
        line_without_ending(text.substr(start, stop - start), feed != nullptr);
    start = stop + 1;
    ++counts.lines;
    TaskMarks marks;
    for (std::size_t at = line.find('['); at != std::string_view::npos;
         at = line.find('[', at + 1)) {
      const TaskMarks mark = task_mark_at(line, at);
      marks.any |= mark.any;
      marks.open |= mark.open;
    }
    counts.tasks += marks.any;
    counts.open_tasks += marks.open;
    if (!line.empty() && kRuleLineStarts[static_cast<unsigned char>(line.front())])
      rules.take(line);
  }
  counts.headings = rules.headings();
  counts.issues = rules.issues();
  return counts;
}

}  // namespace prose_auditor
