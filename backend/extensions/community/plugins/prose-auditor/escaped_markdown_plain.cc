// The plain twins of the escaped walk's fast parts: the masks of a block found byte by byte, for
// any processor, and the whole analysis by decoding the text and walking it line by line.
#include <optional>
#include <string>

#include "frame/field_lookup.h"
#include "frame/utf8_text.h"
#include "prose-auditor/escaped_markdown_internal.h"
#include "prose-auditor/heading_rules.h"
#include "prose-auditor/markdown_analysis.h"

namespace prose_auditor::internal {

RunTotals find_escaped_masks_plain(const char* p, std::size_t blocks, EscapedMasks* out) {
  RunTotals totals;
  for (std::size_t block = 0; block < blocks; ++block, p += kBlock) {
    EscapedMasks masks;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const auto bit = [i](bool set) { return std::uint64_t{set} << i; };
      masks.backslashes |= bit(p[i] == '\\');
      masks.letters_n |= bit(p[i] == 'n');
      masks.brackets |= bit(p[i] == '[');
      totals.raw_line_feed |= p[i] == '\n';
      totals.leads += !frame::is_continuation_byte(p[i]);
      masks.may_matter |= bit(p[i] == '\\' || p[i] == '"' ||
                              (p[i] != '\n' && kRuleLineStarts[static_cast<unsigned char>(p[i])]));
      masks.quotes |= bit(p[i] == '"');
    }
    out[block] = masks;
  }
  return totals;
}

std::optional<EscapedTextAnalysis> analyze_escaped_markdown_plain(std::string_view content) {
  const std::optional<std::string> text = frame::decode_string_content(content);
  if (!text) return std::nullopt;
  return EscapedTextAnalysis{analyze_markdown(*text), frame::count_scalar_values(*text)};
}

}  // namespace prose_auditor::internal
