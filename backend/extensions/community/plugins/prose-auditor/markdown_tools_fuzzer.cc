// Fuzzes prose-auditor's call_tool on arbitrary request lines: the result is one of its three
// forms, its counts are those of the decoded text walked as a whole, the content text unquotes
// to exactly the structured object.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/field_lookup.h"
#include "frame/testing/tool_result.h"
#include "frame/utf8_text.h"
#include "prose-auditor/markdown_analysis.h"
#include "prose-auditor/markdown_tools.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (!frame::is_valid_utf8(line)) return 0;  // the loop never hands such a line on
  const std::string result = prose_auditor::call_tool(line);

  const bool selection = frame::string_field(line, "name") == "selection_report";
  const std::string_view key = selection ? "selection" : "text";
  const std::string text = frame::string_field(line, key).value_or("");
  const std::size_t characters = frame::count_scalar_values(text);
  if (result == prose_auditor::kLimitErrorResult) {
    check(characters > prose_auditor::kMaxTextCharacters);
    return 0;
  }
  check(characters <= prose_auditor::kMaxTextCharacters);

  const std::optional<std::string> found = frame_testing::structured_content_of(result);
  check(found.has_value());
  const std::string& structured = *found;
  check(frame::string_field(result, "text") == structured);

  if (selection) {
    check(structured.starts_with(
        R"({"type":"notification","payload":{"level":"info","message":"Markdown 检查：)"));
    return 0;
  }
  const auto count = [&](std::string_view key) {
    return frame::integer_field(structured, key).value_or(UINT64_MAX);
  };
  const std::uint64_t lines = count("lines"), headings = count("headings"), tasks = count("tasks");
  const std::uint64_t open_tasks = count("open_tasks"), issues = count("issues");
  check(count("characters") == characters);
  check(open_tasks <= tasks && tasks <= lines && headings <= lines && issues <= 2 * headings);
  check(lines <= characters);
  // The counts, read off the escaped text in one pass, are those of the decoded text.
  const prose_auditor::MarkdownCounts want = prose_auditor::analyze_markdown(text);
  check(lines == want.lines && headings == want.headings && tasks == want.tasks &&
        open_tasks == want.open_tasks && issues == want.issues);
  return 0;
}
