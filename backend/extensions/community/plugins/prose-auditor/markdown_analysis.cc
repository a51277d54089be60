// One walk over the lines does all four counts; the only state carried from line to line is the
// fence flag, the previous heading level and the set of heading keys seen.
#include "prose-auditor/markdown_analysis.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/utf8_text.h"
#include "prose-auditor/heading_rules.h"
#include "prose-auditor/markdown_analysis_internal.h"

namespace prose_auditor {
namespace {

// The task mark, if any, that starts at `at` in `text`: "[ ]" is open, "[x]" and "[X]" done.
// None of their bytes is a line feed or a carriage return, so a mark that starts in a line lies
// wholly inside it.
struct TaskMarks {
  bool any = false;
  bool open = false;
};

TaskMarks mark_at(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at + 2] != ']') return {};
  const char inside = text[at + 1];
  return {inside == ' ' || inside == 'x' || inside == 'X', inside == ' '};
}

constexpr std::size_t kBlock = internal::kBlock;

// The masks of a block: the wide form for a whole block where the processor has it, the plain
// form otherwise.
internal::TextMasks text_masks(const char* p, std::size_t size) {
#if defined(__SSE2__)
  if (size == kBlock) return internal::text_masks_sse2(p);
#endif
  return internal::text_masks_plain(p, size);
}

// The line [start, stop) of `text` without the carriage return of a "\r\n" ending.
std::string_view line_before_feed(std::string_view text, std::size_t start, std::size_t stop) {
  if (stop > start && text[stop - 1] == '\r') --stop;
  return text.substr(start, stop - start);
}

}  // namespace

// The text is read 64 bytes at a time: the line feeds and brackets of a block become the bits of
// two masks, and the walk goes from bit to bit. A note's lines are a few dozen bytes long and
// most start with a letter, so most lines cost a few bit operations and one table lookup, and a
// bracket is looked at only where there is one.
MarkdownCounts analyze_markdown(std::string_view text) {
  // The counts live in locals until the end: the compiler must assume that a store to the result
  // may change the text's bytes, and would store each count on every line.
  std::uint64_t lines = 0, tasks = 0, open_tasks = 0;
  TaskMarks line_marks;  // of the line being read
  HeadingRules rules;
  std::size_t line_start = 0;

  const auto take_marks = [&](std::size_t block, std::uint64_t brackets) {
    for (; brackets != 0; brackets &= brackets - 1) {
      const TaskMarks mark =
          mark_at(text, block + static_cast<std::size_t>(__builtin_ctzll(brackets)));
      line_marks.any |= mark.any;
      line_marks.open |= mark.open;
    }
  };
  const auto end_line = [&](std::string_view line) {
    ++lines;
    tasks += line_marks.any;
    open_tasks += line_marks.open;
    line_marks = {};
    if (!line.empty() && kMayMatter[static_cast<unsigned char>(line.front())]) rules.take(line);
  };

  for (std::size_t block = 0; block < text.size(); block += kBlock) {
    internal::TextMasks marks =
        text_masks(text.data() + block, std::min(kBlock, text.size() - block));
    for (; marks.feeds != 0; marks.feeds &= marks.feeds - 1) {
      const auto bit = static_cast<std::size_t>(__builtin_ctzll(marks.feeds));
      // The brackets before this line feed belong to the line it ends.
      const std::uint64_t before = marks.brackets & ((std::uint64_t{1} << bit) - 1);
      if (before != 0) {
        take_marks(block, before);
        marks.brackets &= ~before;
      }
      end_line(line_before_feed(text, line_start, block + bit));
      line_start = block + bit + 1;
    }
    if (marks.brackets != 0) take_marks(block, marks.brackets);
  }
  // A last line without a line feed keeps a carriage return.
  if (line_start < text.size()) end_line(text.substr(line_start));
  return {lines, rules.headings(), tasks, open_tasks, rules.issues()};
}

namespace internal {

MarkdownCounts analyze_markdown_plain(std::string_view text) {
  MarkdownCounts counts;
  HeadingRules rules;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    const std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    const std::string_view line =
        feed == std::string_view::npos ? text.substr(pos) : line_before_feed(text, pos, stop);
    pos = stop + 1;
    ++counts.lines;
    const bool open = line.find("[ ]") != std::string_view::npos;
    counts.open_tasks += open;
    counts.tasks += open || line.find("[x]") != std::string_view::npos ||
                    line.find("[X]") != std::string_view::npos;
    rules.take(line);
  }
  counts.headings = rules.headings();
  counts.issues = rules.issues();
  return counts;
}

TextMasks text_masks_plain(const char* p, std::size_t size) {
  TextMasks marks;
  for (std::size_t i = 0; i < size; ++i) {
    marks.feeds |= std::uint64_t{p[i] == '\n'} << i;
    marks.brackets |= std::uint64_t{p[i] == '['} << i;
  }
  return marks;
}

}  // namespace internal

}  // namespace prose_auditor
