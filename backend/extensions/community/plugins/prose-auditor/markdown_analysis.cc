// One walk over the lines does all four counts; the only state carried from line to line is the
// fence flag, the previous heading level and the set of heading keys seen.
#include "markdown_analysis.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "lowercase.h"
#include "utf8_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prose_auditor {
namespace {

constexpr std::size_t kMaxHeadingLevel = 6;

// Whether `byte` can be the first byte of a White_Space character: ASCII controls and the space,
// or the lead byte of a longer character.
bool may_begin_white_space(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  return b <= 0x20 || b >= 0x80;
}

bool opens_or_closes_fence(std::string_view trimmed) {
  return trimmed.starts_with("```") || trimmed.starts_with("~~~");
}

// Hands out the places of one byte in a text in order, 64 bytes at a time: the matches of a
// block become the bits of one mask, and places are read off it with bit scans. The lines of a
// note are a few dozen bytes long, so a search call per line would cost more than the line itself.
class ByteFinder {
 public:
  ByteFinder(std::string_view text, char byte) : text_(text), byte_(byte) { load(); }

  // The place of the next match, or text.size() once there are no more.
  std::size_t next() {
    while (marks_ == 0) {
      if (text_.size() - block_ <= kBlock) return text_.size();
      block_ += kBlock;
      load();
    }
    const std::size_t at = block_ + static_cast<std::size_t>(__builtin_ctzll(marks_));
    marks_ &= marks_ - 1;
    return at;
  }

 private:
  static constexpr std::size_t kBlock = 64;

  void load() {
    const char* p = text_.data() + block_;
    marks_ = 0;
#if defined(__SSE2__)
    if (text_.size() - block_ >= kBlock) {
      const __m128i pattern = _mm_set1_epi8(byte_);
      for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
        marks_ |= std::uint64_t{found} << i;
      }
      return;
    }
#endif
    const std::size_t size = std::min(kBlock, text_.size() - block_);
    for (std::size_t i = 0; i < size; ++i) marks_ |= std::uint64_t{p[i] == byte_} << i;
  }

  std::string_view text_;
  char byte_;
  std::size_t block_ = 0;    // where the block of `marks_` starts
  std::uint64_t marks_ = 0;  // bit i: the byte at block_ + i matches and was not handed out yet
};

struct TaskMarks {
  bool any = false;
  bool open = false;
};

// Finds "[ ]", "[x]" and "[X]" in the lines of a text, walking from one "[" of the text to the
// next: most lines hold none, so they cost one comparison. The brackets of a note are far apart,
// and memchr reaches the next one faster than a walk over every block would.
class TaskMarkFinder {
 public:
  explicit TaskMarkFinder(std::string_view text) : text_(text) { advance(0); }

  // The marks in the piece [start, end) of the text; pieces must be asked for in text order.
  TaskMarks marks_in(std::size_t start, std::size_t end) {
    TaskMarks marks;
    if (next_bracket_ >= end) return marks;
    if (next_bracket_ < start) advance(start);
    for (; next_bracket_ + 2 < end; advance(next_bracket_ + 1)) {
      if (text_[next_bracket_ + 2] != ']') continue;
      const char inside = text_[next_bracket_ + 1];
      if (inside == ' ') return {true, true};
      if (inside == 'x' || inside == 'X') marks.any = true;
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
  // The counts live in locals until the end: the compiler must assume that a store to the result
  // may change the text's bytes, and would store each count on every line.
  std::uint64_t lines = 0, headings = 0, tasks = 0, open_tasks = 0, issues = 0;
  bool in_fence = false;
  std::size_t previous_level = 0;
  std::unordered_set<std::string> keys;
  ByteFinder line_feeds(text, '\n');
  TaskMarkFinder task_marks(text);

  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::size_t stop = line_feeds.next();
    std::size_t end = stop;
    if (stop < text.size()) {
      if (stop > start && text[stop - 1] == '\r') --end;
      pos = stop + 1;
    } else {
      pos = text.size();  // a last line without a line feed keeps a carriage return
    }
    ++lines;

    const TaskMarks marks = task_marks.marks_in(start, end);
    tasks += marks.any;
    open_tasks += marks.open;

    // Only a line starting with a fence mark or "#" after its indentation matters from here.
    // Most lines start with a byte that cannot begin a white space character.
    std::string_view trimmed(text.data() + start, end - start);
    if (!trimmed.empty() && may_begin_white_space(trimmed.front())) trimmed = frame::trim_leading_white_space(trimmed);
    const char first = trimmed.empty() ? '\0' : trimmed.front();
    if ((first == '`' || first == '~') && opens_or_closes_fence(trimmed)) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence || first != '#') continue;
    const std::size_t level = std::min(trimmed.find_first_not_of('#'), trimmed.size());
    if (level > kMaxHeadingLevel || level == trimmed.size() || trimmed[level] != ' ') continue;

    ++headings;
    if (previous_level != 0 && level > previous_level + 1) ++issues;
    if (!keys.insert(heading_key(trimmed.substr(level))).second) ++issues;
    previous_level = level;
  }
  return {lines, headings, tasks, open_tasks, issues};
}

}  // namespace prose_auditor
