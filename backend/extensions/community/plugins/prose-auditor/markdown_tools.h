// The two tools of prose-auditor over one analysis: `inspect_markdown` answers with the counts of
// a text, `selection_report` tells how many open tasks the editor selection holds.
#ifndef PROSE_AUDITOR_MARKDOWN_TOOLS_H_
#define PROSE_AUDITOR_MARKDOWN_TOOLS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/server_texts.h"
#include "frame/tool_results.h"
#include "prose-auditor/markdown_analysis.h"

namespace prose_auditor {

// Texts longer than this, in Unicode scalar values, are refused by both tools.
constexpr std::size_t kMaxTextCharacters = 100000;

// The tool error result of both tools for a text over the limit, whose message names the limit.
inline constexpr char kLimitMessage[] = "文本超过 100000 个字符";
static_assert(frame::states_number(kLimitMessage, kMaxTextCharacters));
inline constexpr frame::ToolError kLimitError{kLimitMessage};
inline constexpr std::string_view kLimitErrorResult = kLimitError.result();

// Returns the summary object of `inspect_markdown` for the counts and character count of a text.
[[nodiscard]] std::string render_summary(const MarkdownCounts& counts, std::uint64_t characters);

// Returns the notification object of `selection_report` for `open_tasks` open tasks.
[[nodiscard]] std::string render_notification(std::uint64_t open_tasks);

// Handles one `tools/call` request line: `selection_report` over the first "selection" string
// when the name is that, otherwise `inspect_markdown` over the first "text" string. Returns the
// tool success result, or kLimitErrorResult for a text over kMaxTextCharacters. A text that is
// missing, no string or does not decode counts as empty.
[[nodiscard]] std::string call_tool(std::string_view request_line);

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_MARKDOWN_TOOLS_H_
