// The fence and heading rules of the line analysis: which lines are ATX headings outside fenced
// code, which levels they skip, and which repeat an earlier heading.
#ifndef PROSE_AUDITOR_HEADING_RULES_H_
#define PROSE_AUDITOR_HEADING_RULES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/utf8_text.h"
#include "prose-auditor/lowercase.h"
#include "prose-auditor/string_set.h"

namespace prose_auditor {

// The bytes a line may start with that can matter to the rules: a fence mark, "#", or the first
// byte of a White_Space character. A line that starts with any other byte changes nothing.
inline constexpr auto kRuleLineStarts = [] {
  std::array<bool, 256> table = frame::kWhiteSpaceLeadBytes;
  for (const char c : std::string_view("#`~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Whether a line that starts with `trimmed` (its leading white space passed over) opens or closes
// a fence.
inline bool opens_or_closes_fence(std::string_view trimmed) {
  return trimmed.starts_with("```") || trimmed.starts_with("~~~");
}

// What a line tells the rules from its first character after spaces and tabs on.
enum class LineStart {
  kChangesNothing,  // no fence line, and no heading can start there
  kFence,           // a line that opens or closes a fence
  kUndecided,       // only the whole line tells
};

// The rules, given the lines of a text in order (without their line endings).
class HeadingRules {
 public:
  void take(std::string_view line);
  // Takes a fence line, as take() would, without needing the rest of it.
  void take_fence_line() { in_fence_ = !in_fence_; }

  // Returns what the line tells whose bytes from its first character after spaces and tabs are
  // `from_first`: a printable ASCII character other than a fence mark, and other than "#"
  // outside a fence, changes nothing; "```" and "~~~" start a fence line. Inline, as the walks
  // ask it of every line that starts with a byte of kRuleLineStarts.
  [[nodiscard]] LineStart look_at(std::string_view from_first) const {
    if (opens_or_closes_fence(from_first)) return LineStart::kFence;
    if (from_first.empty()) return LineStart::kChangesNothing;
    const char c = from_first.front();
    if (c > ' ' && c < '\x7F' && c != '`' && c != '~' && (c != '#' || in_fence_))
      return LineStart::kChangesNothing;
    return LineStart::kUndecided;
  }

  std::uint64_t headings() const { return headings_; }
  std::uint64_t issues() const { return issues_; }

 private:
  bool in_fence_ = false;
  std::size_t previous_level_ = 0;
  StringSet keys_;
  HeadingKey key_;
  std::uint64_t headings_ = 0;
  std::uint64_t issues_ = 0;
};

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_HEADING_RULES_H_
