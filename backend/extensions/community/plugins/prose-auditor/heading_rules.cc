/*
 * Judges each line against the fence flag, previous level and keys left by earlier lines.
 */
#include "prose-auditor/heading_rules.h"

#include <algorithm>

#include "frame/utf8_text.h"

namespace prose_auditor {
namespace {

constexpr std::size_t kMaxHeadingLevel = 6;

}  // namespace

void HeadingRules::take(std::string_view line) {
  const std::string_view trimmed = frame::trim_leading_white_space(line);
  if (opens_or_closes_fence(trimmed)) {
    in_fence_ = !in_fence_;
    return;
  }
  if (in_fence_ || !trimmed.starts_with('#')) return;
  // For "##" alone the search gives npos; min makes it 2, the size, so trimmed[level] is never
  // read past the end.
  const std::size_t level = std::min(trimmed.find_first_not_of('#'), trimmed.size());
  if (level > kMaxHeadingLevel || level == trimmed.size() || trimmed[level] != ' ') return;

  ++headings_;
  // Level 4 after 2 is an issue (4 > 3); a first heading may have any level.
  if (previous_level_ != 0 && level > previous_level_ + 1) ++issues_;
  if (!keys_.insert(key_.of(trimmed.substr(level)))) ++issues_;
  previous_level_ = level;
}

}  // namespace prose_auditor
