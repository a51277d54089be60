// What makes a line of a text and a task line, written once for every walk over a text: the walk
// over a decoded text (markdown_analysis.cc) and the walk over a text where it stands escaped in
// the request line (escaped_markdown.cc), whose bit tricks are checked against these at compile
// time.
#ifndef PROSE_AUDITOR_LINE_RULES_H_
#define PROSE_AUDITOR_LINE_RULES_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace prose_auditor {

// A task mark is "[", one of these, "]"; "[ ]" is an open task. None of its bytes is a line feed
// or a carriage return, so a mark that starts in a line lies wholly inside it.
inline constexpr std::string_view kTaskMarkLetters = " xX";
inline constexpr char kOpenTaskMarkLetter = ' ';

// Whether each byte stands between the brackets of a task mark.
inline constexpr std::array<bool, 256> kIsTaskMarkLetter = [] {
  std::array<bool, 256> table{};
  for (const char c : kTaskMarkLetters) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
constexpr bool is_task_mark_letter(char c) {
  return kIsTaskMarkLetter[static_cast<unsigned char>(c)];
}

// What a line holds of task marks: any, and an open one.
struct TaskMarks {
  bool any = false;
  bool open = false;
};

// The task mark, if any, that starts at `line[at]`, a "[".
constexpr TaskMarks task_mark_at(std::string_view line, std::size_t at) {
  if (at + 2 >= line.size() || line[at + 2] != ']') return {};
  return {is_task_mark_letter(line[at + 1]), line[at + 1] == kOpenTaskMarkLetter};
}

// A line ends at a line feed, which is not part of it, and so does a carriage return right
// before the feed. The last line of a text that does not end in a line feed keeps a carriage
// return at its end. Returns the line that runs up to `line_end` (a feed, or the end of the
// text when `ended_by_feed` is false) without its ending.
constexpr std::string_view line_without_ending(std::string_view line, bool ended_by_feed) {
  if (ended_by_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_LINE_RULES_H_
