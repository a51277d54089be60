// Tool dispatch and the two result objects, written from fixed templates.
#include "prose-auditor/markdown_tools.h"

#include <optional>

#include "frame/field_lookup.h"
#include "frame/reply.h"
#include "frame/utf8_text.h"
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

// The longest escaped text that may decode within the limit.
constexpr std::size_t kMaxEscapedSize = 6 * kMaxTextCharacters;
static_assert(frame::may_decode_within(kMaxEscapedSize, kMaxTextCharacters) &&
              !frame::may_decode_within(kMaxEscapedSize + 1, kMaxTextCharacters));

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
      frame::bounded_string_field(request_line, "name", kSelectionReport.size()).text ==
      kSelectionReport;
  const std::string_view key = selection_report ? "selection" : "text";
  // One lookup, then one walk over the text where it stands, which finds its closing quote as
  // it goes, as far as the text may be within the limit. A text the walk cannot take alone is
  // decoded once, if it may be within the limit; a longer one is only checked for bad escapes,
  // which tell a text too long from one that cannot be decoded. A text that is missing, no
  // string or cannot be decoded counts as empty.
  EscapedTextAnalysis text;
  if (const std::optional<std::string_view> rest = frame::string_start(request_line, key)) {
    if (const std::optional<QuotedTextAnalysis> walked =
            analyze_quoted_markdown(rest->substr(0, kMaxEscapedSize + 1))) {
      text = walked->analysis;
    } else if (const std::optional<std::string_view> content = frame::content_behind_quote(*rest)) {
      if (!frame::may_decode_within(content->size(), kMaxTextCharacters)) {
        if (frame::escapes_decode(*content)) return std::string(kLimitErrorResult);
      } else if (const std::optional<std::string> decoded =
                     frame::decode_string_content(*content)) {
        text = {true, analyze_markdown(*decoded), frame::count_scalar_values(*decoded)};
      }
    }
  }
  if (text.characters > kMaxTextCharacters) return std::string(kLimitErrorResult);
  if (selection_report) return frame::tool_success(render_notification(text.counts.open_tasks));
  return summary_result(text.counts, text.characters);
}

}  // namespace prose_auditor
