/*
 * Runs call_tool on whole request lines and compares the result text, covering how user texts are
 * escaped on the way out and how the tool name and missing arguments are treated.
 */
#include "learning-pacer/sprint_tool.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/field_lookup.h"
#include "frame/testing/tool_result.h"
#include "frame/tool_results.h"
#include "learning-pacer/sprint_plan.h"
#include "learning-pacer/sprint_request.h"

namespace learning_pacer {
namespace {

TEST(SprintTool, QuotingOfUserTexts) {
  const std::string quote_call =
      R"({"id":1,"method":"tools/call","params":{"name":"build_sprint","arguments":{"topic":"a\"b","days":1,"daily_minutes":15,"confidence":1,"weak_points":"x\\y"}}})";
  const std::string result = call_tool(quote_call);
  EXPECT_NE(result.find(R"("structuredContent":{"topic":"a\"b",)"), std::string::npos) << result;
  // The text field holds the plan object as a JSON string, so its quoting is applied twice: the
  // topic a"b is a\"b in the object and a\\\"b here.
  EXPECT_NE(result.find(R"("text":"{\"topic\":\"a\\\"b\",)"), std::string::npos) << result;
  EXPECT_NE(result.find(R"("weak_points":"x\\y"})"), std::string::npos) << result;
  // The content text decodes to exactly the structured object.
  EXPECT_EQ(frame_testing::structured_content_of(result), frame::string_field(result, "text"));

  const std::string chinese_call =
      R"({"id":1,"method":"tools/call","params":{"arguments":{"topic":"\u7ebf\u6027\u4ee3\u6570","days":1,"daily_minutes":15,"confidence":1}}})";
  const std::string chinese = call_tool(chinese_call);
  EXPECT_NE(chinese.find(R"("structuredContent":{"topic":"线性代数",)"), std::string::npos)
      << chinese;
  EXPECT_NE(chinese.find(R"("text":"{\"topic\":\"线性代数\",)"), std::string::npos) << chinese;
}

TEST(SprintTool, OutOfRangeAndOtherToolNames) {
  // Empty arguments give the range error, not one about the unknown name.
  EXPECT_EQ(call_tool(R"({"id":1,"method":"tools/call","params":{"name":"other","arguments":{}}})"),
            kOutOfRangeResult);
  const std::string other_name =
      R"({"id":1,"method":"tools/call","params":{"name":"other","arguments":{"topic":"abc","days":1,"daily_minutes":15,"confidence":1}}})";
  const SprintRequest accepted{"abc", 1, 15, 1, ""};
  // The expected plan comes from the same planner and renderer, so this pins only that the name is
  // ignored, not the plan's contents.
  EXPECT_EQ(call_tool(other_name),
            frame::tool_success(render_sprint_plan(accepted, plan_sprint(accepted))));
}

}  // namespace
}  // namespace learning_pacer
