// mcp-call end to end: against both real servers, and against a fake server for every way a
// call can fail.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "process_harness.h"

namespace mcp_call {
namespace {

using frame_testing::ProcessOptions;
using frame_testing::ProcessResult;

ProcessResult run_mcp_call(std::vector<std::string> arguments, std::string_view input = "") {
  ProcessOptions options;
  options.arguments = std::move(arguments);
  return frame_testing::run_process(MCP_CALL_PATH, input, options);
}

TEST(McpCall, ListsTools) {
  const ProcessResult result = run_mcp_call({PROSE_AUDITOR_PATH, "--list"});
  EXPECT_EQ(result.out,
            "inspect_markdown\n"
            "    本地检查 Markdown 摘要，不读取或修改文件。\n"
            "    arguments: text (string, maxLength 100000, required)\n"
            "selection_report\n"
            "    检查 Loomstead 当前选区。\n"
            "    arguments: _quillfen (object, required)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(McpCall, InspectsANoteFromAFileAndFromStandardInput) {
  const std::string want =
      "{\n"
      "  \"summary\": {\n"
      "    \"lines\": 2,\n"
      "    \"characters\": 11,\n"
      "    \"headings\": 1,\n"
      "    \"tasks\": 1,\n"
      "    \"open_tasks\": 1,\n"
      "    \"issues\": 0\n"
      "  },\n"
      "  \"headings\": [],\n"
      "  \"tasks\": [],\n"
      "  \"issues\": [],\n"
      "  \"truncated\": false,\n"
      "  \"method\": \"line-based Markdown checks; line numbers refer to the supplied text\"\n"
      "}\n";
  const ProcessResult from_stdin = run_mcp_call({PROSE_AUDITOR_PATH, "inspect_markdown", "text=@-"}, "# A\n- [ ] t");
  EXPECT_EQ(from_stdin.out, want);
  EXPECT_EQ(from_stdin.exit_status, 0);

  const ProcessResult from_file =
      run_mcp_call({PROSE_AUDITOR_PATH, "inspect_markdown", "text=@" EXAMPLES_DIR "/sample-note.md"});
  // The sample note: six headings, one skipped level and one duplicate, seven task lines of
  // which four are open, and a fenced block whose "#" line is not a heading.
  EXPECT_NE(from_file.out.find("\"headings\": 6,\n    \"tasks\": 7,\n    \"open_tasks\": 4,\n    \"issues\": 2\n"),
            std::string::npos) << from_file.out;
  EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
}

TEST(McpCall, PassesTheSelectionAsANestedObject) {
  const ProcessResult result = run_mcp_call(
      {PROSE_AUDITOR_PATH, "selection_report", "_quillfen.selection=@-"}, "- [ ] a\n- [ ] b\n- [x] c\n");
  EXPECT_EQ(result.out,
            "{\n"
            "  \"type\": \"notification\",\n"
            "  \"payload\": {\n"
            "    \"level\": \"info\",\n"
            "    \"message\": \"Markdown 检查：2 项未完成任务\"\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(McpCall, SendsIntegersAsNumbers) {
  const ProcessResult result = run_mcp_call(
      {LEARNING_PACER_PATH, "build_sprint", "topic=线性代数", "days=1", "daily_minutes=15", "confidence=1"});
  EXPECT_NE(result.out.find("\"topic\": \"线性代数\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"phase\": \"理解\""), std::string::npos) << result.out;
  EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST(McpCall, RawPrintsTheReplyLines) {
  const ProcessResult result = run_mcp_call({"--raw", PROSE_AUDITOR_PATH, "selection_report"});
  EXPECT_EQ(result.out,
            R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"prose-auditor","version":"1.0.0"}}})" "\n"
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"{\"type\":\"notification\",\"payload\":{\"level\":\"info\",\"message\":\"Markdown 检查：0 项未完成任务\"}}"}],"structuredContent":{"type":"notification","payload":{"level":"info","message":"Markdown 检查：0 项未完成任务"}},"isError":false}})" "\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(McpCall, FailuresHaveTheirOwnExitStatus) {
  struct Case {
    std::string_view name;
    std::string mode;
    std::vector<std::string> arguments;
    int exit_status;
    std::string err;  // a piece of what goes to standard error
  };
  const std::string fake = FAKE_SERVER_PATH;
  const Case kCases[] = {
      {"real tool error", "", {LEARNING_PACER_PATH, "build_sprint", "topic=abc", "days=31"}, 1,
       "the tool reported an error: 规划参数超出允许范围"},
      {"fake tool error", "tool-error", {fake, "anything"}, 1, "the tool reported an error: refused on purpose"},
      {"plain text answer", "chatty", {fake, "anything"}, 0, ""},
      {"error reply", "error-reply", {fake, "anything"}, 3, "got an error reply -32000: broken on purpose"},
      {"error reply to the tool list", "error-reply", {fake, "--list"}, 3, "tools/list got an error reply"},
      {"exits at start", "exit-at-start", {fake, "anything"}, 4, "ended before replying to initialize (exit status 3)"},
      {"closes its output", "close-after-initialize", {fake, "anything"}, 4,
       "ended before replying to tools/call anything (exit status 0)"},
      {"never answers", "silent", {"--timeout", "0.2", fake, "anything"}, 5, "no reply to initialize within 0.2 s"},
      {"not JSON", "not-json", {fake, "anything"}, 7, "not a JSON object: hello, this is not JSON"},
      {"wrong id", "wrong-id", {fake, "anything"}, 7, "reply for another id"},
      {"fails on exit", "exit-9", {fake, "anything"}, 4, "exited with status 9 after answering"},
      {"cannot start", "", {"/nonexistent/server", "anything"}, 6, "cannot start /nonexistent/server: No such file"},
      {"no server", "", {}, 2, "no server given"},
      {"no tool", "", {fake}, 2, "give --list or a tool name"},
      {"bad pair", "", {fake, "tool", "novalue"}, 2, "not a key=value pair: novalue"},
      {"unreadable file", "", {fake, "tool", "text=@/nonexistent/note.md"}, 2, "cannot read /nonexistent/note.md"},
      {"bad timeout", "", {"--timeout", "soon", fake, "tool"}, 2, "bad --timeout: soon"},
      {"unknown option", "", {"--fast", fake, "tool"}, 2, "unknown option --fast"},
  };
  for (const Case& c : kCases) {
    setenv("FAKE_SERVER_MODE", c.mode.c_str(), 1);
    const ProcessResult result = run_mcp_call(c.arguments);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.name << "\n" << result.err;
  }
  unsetenv("FAKE_SERVER_MODE");
}

}  // namespace
}  // namespace mcp_call
