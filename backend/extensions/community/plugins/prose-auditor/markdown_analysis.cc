// One walk over the lines does all four counts; the only state carried from line to line is the
// fence flag, the previous heading level and the set of heading keys seen.
#include "markdown_analysis.h"

#include <cstring>
#include <unordered_set>

#include "lowercase.h"
#include "utf8_text.h"

namespace prose_auditor {
namespace {

constexpr std::size_t kMaxHeadingLevel = 6;

bool opens_or_closes_fence(std::string_view trimmed) {
  return trimmed.starts_with("```") || trimmed.starts_with("~~~");
}

struct TaskMarks {
  bool any = false;
  bool open = false;
};

// Finds "[ ]", "[x]" and "[X]" in the lines of a text, walking from one "[" of the text to the
// next: most lines hold none, so they cost nothing beyond the line-feed search.
class TaskMarkFinder {
 public:
  explicit TaskMarkFinder(std::string_view text) : text_(text) { advance(0); }

  // The marks in `line`, a piece of the text; lines must be asked for in text order.
  TaskMarks marks_in(std::string_view line) {
    TaskMarks marks;
    const auto start = static_cast<std::size_t>(line.data() - text_.data());
    const std::size_t end = start + line.size();
    if (next_bracket_ < start) advance(start);
    while (next_bracket_ + 2 < end) {
      const char inside = text_[next_bracket_ + 1];
      if (text_[next_bracket_ + 2] == ']') {
        if (inside == ' ') marks.any = marks.open = true;
        if (inside == 'x' || inside == 'X') marks.any = true;
      }
      if (marks.open) break;
      advance(next_bracket_ + 1);
    }
    return marks;
  }

 private:
  void advance(std::size_t from) {
    const void* found = from < text_.size() ? std::memchr(text_.data() + from, '[', text_.size() - from) : nullptr;
    next_bracket_ = found == nullptr ? text_.size() : static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
  }

  std::string_view text_;
  std::size_t next_bracket_ = 0;
};

}  // namespace

std::string heading_key(std::string_view after_marks) {
  std::string_view key = frame::trim_white_space(after_marks);
  while (key.ends_with('#')) key.remove_suffix(1);
  return to_lowercase(frame::trim_white_space(key));
}

MarkdownCounts analyze_markdown(std::string_view text) {
  MarkdownCounts counts;
  bool in_fence = false;
  std::size_t previous_level = 0;
  std::unordered_set<std::string> keys;
  TaskMarkFinder task_marks(text);

  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t stop = frame::find_byte(text, pos, '\n');
    std::string_view line;
    if (stop < text.size()) {
      line = text.substr(pos, stop - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      pos = stop + 1;
    } else {
      line = text.substr(pos);  // a last line without a line feed keeps a carriage return
      pos = text.size();
    }
    ++counts.lines;

    const TaskMarks marks = task_marks.marks_in(line);
    counts.tasks += marks.any;
    counts.open_tasks += marks.open;

    const std::string_view trimmed = frame::trim_leading_white_space(line);
    if (opens_or_closes_fence(trimmed)) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) continue;
    const std::size_t level = std::min(trimmed.find_first_not_of('#'), trimmed.size());
    if (level == 0 || level > kMaxHeadingLevel || level == trimmed.size() || trimmed[level] != ' ') {
      continue;
    }

    ++counts.headings;
    if (previous_level != 0 && level > previous_level + 1) ++counts.issues;
    if (!keys.insert(heading_key(trimmed.substr(level))).second) ++counts.issues;
    previous_level = level;
  }
  return counts;
}

}  // namespace prose_auditor
