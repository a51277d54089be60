// Tool dispatch and the two result objects, written from fixed templates.
#include "prose-auditor/markdown_tools.h"

#include "frame/field_lookup.h"
#include "frame/reply.h"
#include "frame/utf8_text.h"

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
  // A text over the limit is never decoded whole; one that cannot be decoded counts as empty.
  frame::BoundedString field = frame::bounded_string_field(
      request_line, selection_report ? "selection" : "text", kMaxTextCharacters);
  if (field.too_long) return std::string(kLimitErrorResult);
  const std::string text = std::move(field.text).value_or("");
  const std::size_t characters = field.characters;

  const MarkdownCounts counts = analyze_markdown(text);
  return frame::tool_success(selection_report ? render_notification(counts.open_tasks)
                                              : render_summary(counts, characters));
}

}  // namespace prose_auditor
