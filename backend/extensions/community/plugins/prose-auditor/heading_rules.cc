// A heading's key is lower-cased on the stack when it is short and ASCII, as most are.
#include "prose-auditor/heading_rules.h"

#include <algorithm>

#include "frame/utf8_text.h"
#include "prose-auditor/lowercase.h"

namespace prose_auditor {
namespace {

constexpr std::size_t kMaxHeadingLevel = 6;

// The part of the heading text `after_marks` (what follows the "#" run) under which a heading is
// compared for duplicates, once lower-cased: trimmed, trailing "#" removed, trimmed again. What
// the "#" are taken from has no white space at its start, so only its end is trimmed again.
std::string_view key_text(std::string_view after_marks) {
  // A heading's text starts with the space behind its marks, passed over here so that the
  // trimming can tell the usual plain ASCII character behind it without decoding anything.
  while (after_marks.starts_with(' ')) after_marks.remove_prefix(1);
  std::string_view key = frame::trim_white_space(after_marks);
  while (key.ends_with('#')) key.remove_suffix(1);
  return frame::trim_trailing_white_space(key);
}

}  // namespace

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
  const std::string_view text = key_text(trimmed.substr(level));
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

}  // namespace prose_auditor
