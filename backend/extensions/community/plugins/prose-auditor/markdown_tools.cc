// Tool dispatch and the two result objects, written from fixed templates.
#include "prose-auditor/markdown_tools.h"

#include <optional>

#include "frame/field_lookup.h"
#include "frame/reply.h"

namespace prose_auditor {

std::string render_summary(const MarkdownCounts& counts, std::uint64_t characters) {
  std::string out;
  out.reserve(256);
  out.append(R"({"summary":{"lines":)").append(std::to_string(counts.lines));
  out.append(R"(,"characters":)").append(std::to_string(characters));
  out.append(R"(,"headings":)").append(std::to_string(counts.headings));
  out.append(R"(,"tasks":)").append(std::to_string(counts.tasks));
  out.append(R"(,"open_tasks":)").append(std::to_string(counts.open_tasks));
  out.append(R"(,"issues":)").append(std::to_string(counts.issues));
  out.append(R"(},"headings":[],"tasks":[],"issues":[],"truncated":false,)"
             R"("method":"line-based Markdown checks; line numbers refer to the supplied text"})");
  return out;
}

std::string render_notification(std::uint64_t open_tasks) {
  return R"({"type":"notification","payload":{"level":"info","message":"Markdown 检查：)" +
         std::to_string(open_tasks) + R"( 项未完成任务"}})";
}

std::string call_tool(std::string_view request_line) {
  constexpr std::string_view kSelectionReport = "selection_report";
  const bool selection_report =
      frame::bounded_string_field(request_line, "name", kSelectionReport.size()).text ==
      kSelectionReport;
  const std::string_view key = selection_report ? "selection" : "text";
  // A text that may be within the limit is read once where it stands; one that cannot be is only
  // checked for bad escapes. A text that cannot be decoded counts as empty.
  const std::optional<std::string_view> content = frame::string_content(request_line, key);
  EscapedTextAnalysis text;
  if (content && frame::may_decode_within(content->size(), kMaxTextCharacters)) {
    text = analyze_escaped_markdown(*content);
    if (text.characters > kMaxTextCharacters) return std::string(kLimitErrorResult);
  } else if (frame::bounded_string_field(request_line, key, kMaxTextCharacters).too_long) {
    return std::string(kLimitErrorResult);
  }
  return frame::tool_success(selection_report ? render_notification(text.counts.open_tasks)
                                              : render_summary(text.counts, text.characters));
}

}  // namespace prose_auditor
