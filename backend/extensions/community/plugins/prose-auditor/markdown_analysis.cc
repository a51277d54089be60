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

// Finds "[ ]", "[x]" and "[X]" anywhere in the line.
TaskMarks find_task_marks(std::string_view line) {
  TaskMarks marks;
  const char* p = line.data();
  const char* const end = line.data() + line.size();
  while (end - p >= 3) {
    const auto* bracket = static_cast<const char*>(std::memchr(p, '[', static_cast<std::size_t>(end - p - 2)));
    if (bracket == nullptr) break;
    if (bracket[2] == ']') {
      if (bracket[1] == ' ') {
        marks.any = marks.open = true;
        return marks;
      }
      if (bracket[1] == 'x' || bracket[1] == 'X') marks.any = true;
    }
    p = bracket + 1;
  }
  return marks;
}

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

  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* feed = std::memchr(text.data() + pos, '\n', text.size() - pos);
    std::string_view line;
    if (feed != nullptr) {
      const auto stop = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
      line = text.substr(pos, stop - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      pos = stop + 1;
    } else {
      line = text.substr(pos);  // a last line without a line feed keeps a carriage return
      pos = text.size();
    }
    ++counts.lines;

    const TaskMarks marks = find_task_marks(line);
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
