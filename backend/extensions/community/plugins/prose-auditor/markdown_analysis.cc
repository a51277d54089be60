// One walk over the lines does all four counts; the only state carried from line to line is the
// fence flag, the previous heading level and the set of heading keys seen.
#include "prose-auditor/markdown_analysis.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/utf8_text.h"
#include "prose-auditor/lowercase.h"
#include "prose-auditor/markdown_analysis_internal.h"

namespace prose_auditor {
namespace {

constexpr std::size_t kMaxHeadingLevel = 6;

bool opens_or_closes_fence(std::string_view trimmed) {
  return trimmed.starts_with("```") || trimmed.starts_with("~~~");
}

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

// The marks of a block: the wide form for a whole block where the processor has it, the plain
// form otherwise.
internal::BlockMarks block_marks(const char* p, std::size_t size) {
#if defined(__SSE2__)
  if (size == kBlock) return internal::block_marks_sse2(p);
#endif
  return internal::block_marks_plain(p, size);
}

// The line [start, stop) of `text` without the carriage return of a "\r\n" ending.
std::string_view line_before_feed(std::string_view text, std::size_t start, std::size_t stop) {
  if (stop > start && text[stop - 1] == '\r') --stop;
  return text.substr(start, stop - start);
}

}  // namespace

// The part of the heading text `after_marks` that heading_key lower-cases. What the "#" are
// taken from has no white space at its start, so only its end is trimmed again.
std::string_view heading_key_text(std::string_view after_marks) {
  // A heading's text starts with the space behind its marks, passed over here so that the
  // trimming can tell the usual plain ASCII character behind it without decoding anything.
  while (after_marks.starts_with(' ')) after_marks.remove_prefix(1);
  std::string_view key = frame::trim_white_space(after_marks);
  while (key.ends_with('#')) key.remove_suffix(1);
  return frame::trim_trailing_white_space(key);
}

std::string heading_key(std::string_view after_marks) {
  return to_lowercase(heading_key_text(after_marks));
}

// The text is read 64 bytes at a time: the line feeds and brackets of a block become the bits of
// two masks, and the walk goes from bit to bit. A note's lines are a few dozen bytes long and
// most start with a letter, so most lines cost a few bit operations and one table lookup, and a
// bracket is looked at only where there is one.
MarkdownCounts analyze_markdown(std::string_view text) {
  // The counts live in locals until the end: the compiler must assume that a store to the result
  // may change the text's bytes, and would store each count on every line.
  std::uint64_t lines = 0, tasks = 0, open_tasks = 0;
  TaskMarks line_marks;  // of the line being read
  internal::HeadingRules rules;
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
    if (!line.empty() && internal::kMayMatter[static_cast<unsigned char>(line.front())])
      rules.take(line);
  };

  for (std::size_t block = 0; block < text.size(); block += kBlock) {
    internal::BlockMarks marks =
        block_marks(text.data() + block, std::min(kBlock, text.size() - block));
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

void HeadingRules::take(std::string_view line) {
  const std::string_view trimmed = frame::trim_leading_white_space(line);
  if (opens_or_closes_fence(trimmed)) {
    in_fence_ = !in_fence_;
    return;
  }
  if (in_fence_ || !trimmed.starts_with('#')) return;
  const std::size_t level = std::min(trimmed.find_first_not_of('#'), trimmed.size());
  if (level > kMaxHeadingLevel || level == trimmed.size() || trimmed[level] != ' ') return;

  ++headings_;
  if (previous_level_ != 0 && level > previous_level_ + 1) ++issues_;
  // Most keys are short and ASCII, and are lower-cased on the stack.
  const std::string_view text = heading_key_text(trimmed.substr(level));
  char ascii[64];
  std::string_view key;
  if (text.size() <= sizeof ascii && lowercase_ascii(text, ascii)) {
    key = std::string_view(ascii, text.size());
  } else {
    key_.clear();
    append_lowercase(key_, text);
    key = key_;
  }
  if (!keys_.insert(key)) ++issues_;
  previous_level_ = level;
}

namespace {

constexpr std::uint64_t kFactor = 0x9E3779B97F4A7C15ULL;

std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint64_t half_word_at(const char* p) {
  std::uint32_t half;
  std::memcpy(&half, p, sizeof half);
  return half;
}

// Two words that tell apart the strings of one size up to 16 bytes: from 8 bytes on, the first
// eight and the last eight, which overlap below 16; from 4, the first four and the last four;
// below, the first, middle and last byte, which are all there are. Every byte read lies inside
// the string.
struct ShortWords {
  std::uint64_t first = 0, second = 0;
};

ShortWords short_words(std::string_view key) {
  const char* const p = key.data();
  const std::size_t n = key.size();
  if (n >= 8) return {word_at(p), word_at(p + n - 8)};
  if (n >= 4) return {half_word_at(p) | half_word_at(p + n - 4) << 32, 0};
  if (n == 0) return {};
  const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return {byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16, 0};
}

// The hash of a short string from its words; the high bits, which every byte reaches, are folded
// down for the table's low bits.
std::size_t short_hash(const ShortWords& words, std::size_t size) {
  const std::uint64_t hash = ((words.first ^ size) * kFactor ^ words.second) * kFactor;
  return static_cast<std::size_t>(hash ^ hash >> 32);
}

// A hash of a long string, eight bytes at a time: each word is mixed in with a multiplication.
std::size_t long_hash(std::string_view key) {
  std::uint64_t hash = key.size() * kFactor;
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) hash = (hash ^ word_at(key.data() + i)) * kFactor;
  hash = (hash ^ word_at(key.data() + key.size() - 8)) * kFactor;  // the last bytes, again
  return static_cast<std::size_t>(hash ^ hash >> 32);
}

}  // namespace

bool StringSet::insert(std::string_view key) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const std::size_t last = slots_.size() - 1;
  if (key.size() <= kShort) {
    const ShortWords words = short_words(key);
    for (std::size_t at = short_hash(words, key.size()) & last;; at = (at + 1) & last) {
      Slot& slot = slots_[at];
      if (!slot.used) {
        slot = {words.first, words.second, key.size(), true};
        ++count_;
        return true;
      }
      if (slot.size == key.size() && slot.first == words.first && slot.second == words.second)
        return false;
    }
  }
  const std::size_t hash = long_hash(key);
  for (std::size_t at = hash & last;; at = (at + 1) & last) {
    Slot& slot = slots_[at];
    if (!slot.used) {
      slot = {hash, bytes_.size(), key.size(), true};
      bytes_.append(key);
      ++count_;
      return true;
    }
    if (slot.size == key.size() && slot.first == hash &&
        std::string_view(bytes_).substr(slot.second, slot.size) == key)
      return false;
  }
}

void StringSet::grow() {
  // Room for 128 strings from the start, as many as the headings of a long note. The buffer of
  // long strings grows as they come: most keys are short and need none.
  std::vector<Slot> old(std::max<std::size_t>(256, 2 * slots_.size()));
  old.swap(slots_);
  const std::size_t last = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    const std::size_t hash = slot.size <= kShort ? short_hash({slot.first, slot.second}, slot.size)
                                                 : static_cast<std::size_t>(slot.first);
    std::size_t at = hash & last;
    while (slots_[at].used) at = (at + 1) & last;
    slots_[at] = slot;
  }
}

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

BlockMarks block_marks_plain(const char* p, std::size_t size) {
  BlockMarks marks;
  for (std::size_t i = 0; i < size; ++i) {
    marks.feeds |= std::uint64_t{p[i] == '\n'} << i;
    marks.brackets |= std::uint64_t{p[i] == '['} << i;
  }
  return marks;
}

}  // namespace internal

}  // namespace prose_auditor
