// Tool dispatch and the two result objects, written from fixed templates.
#include "prose-auditor/markdown_tools.h"

#include <optional>

#include "frame/field_lookup.h"
#include "frame/tool_results.h"
#include "prose-auditor/escaped_markdown.h"

namespace prose_auditor {

namespace {

constexpr frame::TemplatePiece kLines{R"({"summary":{"lines":)"};
constexpr frame::TemplatePiece kCharacters{R"(,"characters":)"};
constexpr frame::TemplatePiece kHeadings{R"(,"headings":)"};
constexpr frame::TemplatePiece kTasks{R"(,"tasks":)"};
constexpr frame::TemplatePiece kOpenTasks{R"(,"open_tasks":)"};
constexpr frame::TemplatePiece kIssues{R"(,"issues":)"};
constexpr frame::TemplatePiece kSummaryTail{
    R"(},"headings":[],"tasks":[],"issues":[],"truncated":false,)"
    R"("method":"line-based Markdown checks; line numbers refer to the supplied text"})"};

// The summary template, written once for both forms of the output.
template <typename Writer>
void write_summary(Writer& w, const MarkdownCounts& counts, std::uint64_t characters) {
  w.constant(kLines);
  w.number(counts.lines);
  w.constant(kCharacters);
  w.number(characters);
  w.constant(kHeadings);
  w.number(counts.headings);
  w.constant(kTasks);
  w.number(counts.tasks);
  w.constant(kOpenTasks);
  w.number(counts.open_tasks);
  w.constant(kIssues);
  w.number(counts.issues);
  w.constant(kSummaryTail);
}

constexpr std::size_t kSummarySize = 320;  // about how long a summary object is

// The tool result of the summary, written in one pass: what tool_success(render_summary(...))
// gives.
std::string summary_result(const MarkdownCounts& counts, std::uint64_t characters) {
  frame::ToolSuccessWriter writer(kSummarySize);
  write_summary(writer, counts, characters);
  return std::move(writer).finish();
}

}  // namespace

std::string render_summary(const MarkdownCounts& counts, std::uint64_t characters) {
  frame::ObjectWriter writer;
  writer.out.reserve(kSummarySize);
  write_summary(writer, counts, characters);
  return std::move(writer.out);
}

std::string render_notification(std::uint64_t open_tasks) {
  return R"({"type":"notification","payload":{"level":"info","message":"Markdown 检查：)" +
         std::to_string(open_tasks) + R"( 项未完成任务"}})";
}

std::string call_tool(std::string_view request_line) {
  constexpr std::string_view kSelectionReport = "selection_report";
  const bool selection_report =
      frame::read_bounded_text(request_line, "name", kSelectionReport.size()).text ==
      kSelectionReport;
  // The text is walked where it stands escaped in the line, and decoded only where the walk
  // leaves it. A text that is missing, no string or cannot be decoded counts as empty.
  MarkdownCounts counts;
  const frame::TextRead text = frame::read_bounded_text(
      request_line, selection_report ? "selection" : "text", kMaxTextCharacters,
      [&counts](std::string_view escaped) -> std::optional<std::size_t> {
        const std::optional<EscapedTextAnalysis> walked = analyze_quoted_markdown(escaped);
        if (!walked) return std::nullopt;
        counts = walked->counts;
        return walked->characters;
      },
      [&counts](std::string&& decoded) { counts = analyze_markdown(decoded); });
  if (text.state == frame::TextState::kTooLong) return std::string(kLimitErrorResult);
  if (selection_report) return frame::tool_success(render_notification(counts.open_tasks));
  return summary_result(counts, text.characters);
}

}  // namespace prose_auditor
