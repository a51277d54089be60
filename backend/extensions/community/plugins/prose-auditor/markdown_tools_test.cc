/*
 * Checks the two tools end to end by comparing whole result strings, so the order of members and
 * each byte of the fixed wording count. Small builders wrap a JSON fragment into a tools/call
 * line, call_tool answers it, and the answer is held to a template built here or to the result of
 * a simpler request. The cases cover which tool and which string a request selects, the character
 * limit on both sides, escaped texts too long to decode, and the agreement of the result's two
 * copies of the object.
 */
#include "prose-auditor/markdown_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "frame/field_lookup.h"
#include "frame/testing/tool_result.h"
#include "frame/tool_results.h"

namespace prose_auditor {
namespace {

// Repeats the wording that ends kSummaryTail in markdown_tools.cc, so a change there has to be
// made here and in the literal of SummaryOfTheWorkedExample too.
constexpr std::string_view kMethodText =
    "line-based Markdown checks; line numbers refer to the supplied text";

// `numbers` is the inside of the summary object without its braces, in the order write_summary
// emits: lines, characters, headings, tasks, open_tasks, issues.
std::string summary(std::string_view numbers) {
  return std::string(R"({"summary":{)") + std::string(numbers) +
         R"(},"headings":[],"tasks":[],"issues":[],"truncated":false,"method":")" +
         std::string(kMethodText) + "\"}";
}

// The value goes in verbatim, so the caller supplies the JSON quotes. That lets a case pass a bare
// number or a string with a bad escape.
std::string inspect_request(std::string_view quoted_text) {
  return R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"inspect_markdown","arguments":{"text":)" +
         std::string(quoted_text) + "}}}";
}

// Takes the whole arguments object, braces included, because the cases vary where "selection" sits
// in it or leave it out.
std::string selection_request(std::string_view arguments) {
  return R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"selection_report","arguments":)" +
         std::string(arguments) + "}}";
}

// In the raw literal `\n` is a JSON escape of two bytes that counts as one character: 3 for "# A",
// 1 for the line feed and 7 for "- [ ] t" give 11.
TEST(MarkdownTools, SummaryOfTheWorkedExample) {
  EXPECT_EQ(
      call_tool(inspect_request(R"("# A\n- [ ] t")")),
      frame::tool_success(
          R"({"summary":{"lines":2,"characters":11,"headings":1,"tasks":1,"open_tasks":1,"issues":0},"headings":[],"tasks":[],"issues":[],"truncated":false,"method":"line-based Markdown checks; line numbers refer to the supplied text"})"));
}

// The wording is the same for 0, 1 and 3; just the number changes.
TEST(MarkdownTools, NotificationTexts) {
  EXPECT_EQ(
      render_notification(0),
      R"({"type":"notification","payload":{"level":"info","message":"Markdown 检查：0 项未完成任务"}})");
  EXPECT_EQ(
      render_notification(1),
      R"({"type":"notification","payload":{"level":"info","message":"Markdown 检查：1 项未完成任务"}})");
  EXPECT_EQ(
      render_notification(3),
      R"({"type":"notification","payload":{"level":"info","message":"Markdown 检查：3 项未完成任务"}})");
}

TEST(MarkdownTools, ChoiceOfToolAndText) {
  struct Case {
    std::string_view name;
    std::string request, want;
  };
  // Shared by the cases where no text can be read: a missing one, a number and a bad escape give
  // zero counts, not an error.
  const std::string zero = frame::tool_success(
      summary(R"("lines":0,"characters":0,"headings":0,"tasks":0,"open_tasks":0,"issues":0)"));
  // "# A\nb c" has 3 + 1 + 3 = 7 characters. Where a request also carries a selection with an open
  // task, taking the wrong tool would give a notification of 1 instead.
  const std::string two_lines = frame::tool_success(
      summary(R"("lines":2,"characters":7,"headings":1,"tasks":0,"open_tasks":0,"issues":0)"));
  const Case kCases[] = {
      {"no text",
       R"({"id":1,"method":"tools/call","params":{"name":"inspect_markdown","arguments":{}}})",
       zero},
      {"text is a number", inspect_request("5"), zero},
      {"text has a bad escape", inspect_request(R"("\q")"), zero},
      {"name foo reads text",
       R"({"id":1,"method":"tools/call","params":{"name":"foo","arguments":{"text":"# A\nb c"}}})",
       two_lines},
      {"no name reads text",
       R"({"id":1,"method":"tools/call","params":{"arguments":{"text":"# A\nb c"}}})", two_lines},
      {"a longer name that begins with selection_report is inspect_markdown",
       R"({"id":1,"method":"tools/call","params":{"name":"selection_reports","arguments":{"text":"# A\nb c","selection":"- [ ] x"}}})",
       two_lines},
      {"name in other case is inspect_markdown",
       R"({"id":1,"method":"tools/call","params":{"name":"Selection_Report","arguments":{"text":"# A\nb c","selection":"- [ ] x"}}})",
       two_lines},
      {"selection", selection_request(R"({"_quillfen":{"selection":"- [ ] a\n- [x] b"}})"),
       frame::tool_success(render_notification(1))},
      {"selection with two open tasks",
       selection_request(R"({"_quillfen":{"selection":"- [ ] a\n- [ ] b\n- [x] c"}})"),
       frame::tool_success(render_notification(2))},
      {"selection ignores text", selection_request(R"({"text":"- [ ] a"})"),
       frame::tool_success(render_notification(0))},
      {"selection without _quillfen", selection_request(R"({"selection":"[ ]"})"),
       frame::tool_success(render_notification(1))},
      {"no selection at all", selection_request("{}"), frame::tool_success(render_notification(0))},
      {"first text anywhere wins",
       R"({"id":1,"method":"tools/call","params":{"meta":{"text":"# A\nb c"},"name":"inspect_markdown","arguments":{"text":"x"}}})",
       two_lines},
  };
  for (const Case& c : kCases) EXPECT_EQ(call_tool(c.request), c.want) << c.name;
}

TEST(MarkdownTools, LimitCountsScalarValues) {
  struct Case {
    std::string_view name;
    std::string text;
    bool refused;
  };
  // Repeats a piece of several bytes, which the std::string fill constructor cannot do.
  auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  // "a中é😀" is 4 scalar values in 10 bytes, so 25000 of them are exactly 100000 characters in
  // 250000 bytes. A limit counted in bytes or UTF-16 units would refuse that text.
  const Case kCases[] = {
      {"ASCII at the limit", std::string(100000, 'a'), false},
      {"ASCII over the limit", std::string(100001, 'a'), true},
      {"CJK at the limit", repeat("中", 100000), false},
      {"CJK over the limit", repeat("中", 100001), true},
      {"mixed widths at the limit", repeat("a中é😀", 25000), false},
      {"mixed widths over the limit", repeat("a中é😀", 25000) + "\n", true},
      // Escapes count as the one character each stands for: short ones, and \u escapes, whose
      // six bytes a character are just within what may be decoded at all.
      {"short escapes at the limit", std::string(100000, '\t'), false},
      {"short escapes over the limit", std::string(100001, '\t'), true},
      {"\\u escapes at the limit", std::string(100000, '\x01'), false},
      {"\\u escapes over the limit", std::string(100001, '\x01'), true},
  };
  for (const Case& c : kCases) {
    // Both tools share the limit, so each text is sent once as "text" and once as "selection".
    for (const bool selection : {false, true}) {
      const std::string request = selection ? selection_request(R"({"_quillfen":{"selection":)" +
                                                                frame::json_quote(c.text) + "}}")
                                            : inspect_request(frame::json_quote(c.text));
      const std::string result = call_tool(request);
      if (c.refused) {
        EXPECT_EQ(result, kLimitErrorResult) << c.name;
      } else {
        EXPECT_NE(result, kLimitErrorResult) << c.name;
        // A notification carries no character or line count. The accepted texts contain no line
        // feed, hence one line each.
        if (!selection) {
          EXPECT_EQ(frame::integer_field(result, "characters"), 100000u) << c.name;
          EXPECT_EQ(frame::integer_field(result, "lines"), 1u) << c.name;
        }
      }
    }
  }
}

// A text whose escaped form is over six bytes a character is never decoded; its escapes still
// decide between the limit error and the answer for a text that cannot be read, the empty one.
TEST(MarkdownTools, FarOverTheLimitEscapesStillDecide) {
  // 600001 bytes, one more than six for each allowed character.
  const std::string far_over(6 * kMaxTextCharacters + 1, 'a');
  const std::string with_bad_escape = far_over + "\\q";
  EXPECT_EQ(call_tool(inspect_request("\"" + far_over + "\"")), kLimitErrorResult);
  // The bad escape comes at the very end, so the answer depends on the escapes being checked
  // through the whole string, not just up to the limit.
  EXPECT_EQ(call_tool(inspect_request("\"" + with_bad_escape + "\"")),
            call_tool(inspect_request(R"("")")));
  EXPECT_EQ(call_tool(selection_request(R"({"_quillfen":{"selection":")" + far_over + "\"}}")),
            kLimitErrorResult);
  EXPECT_EQ(
      call_tool(selection_request(R"({"_quillfen":{"selection":")" + with_bad_escape + "\"}}")),
      call_tool(selection_request(R"({"_quillfen":{"selection":""}})")));
}

TEST(MarkdownTools, ContentTextIsTheStructuredObjectQuoted) {
  // The result holds counts and not the input, so the quoting undone here is that of the object's
  // own keys and strings.
  const std::string result = call_tool(inspect_request(R"("# \"Q\" \\ x\n- [ ] t")"));
  const std::optional<std::string> text = frame::string_field(result, "text");
  // Stops the test before `*text` would dereference an empty optional.
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(frame_testing::structured_content_of(result), *text);
}

}  // namespace
}  // namespace prose_auditor
