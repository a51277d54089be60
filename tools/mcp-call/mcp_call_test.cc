// mcp-call end to end: against both real servers, and against a fake server for every way a
// call can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frame/testing/process_harness.h"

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
  const ProcessResult from_stdin =
      run_mcp_call({PROSE_AUDITOR_PATH, "inspect_markdown", "text=@-"}, "# A\n- [ ] t");
  EXPECT_EQ(from_stdin.out, want);
  EXPECT_EQ(from_stdin.exit_status, 0);

  const ProcessResult from_file = run_mcp_call(
      {PROSE_AUDITOR_PATH, "inspect_markdown", "text=@" EXAMPLES_DIR "/sample-note.md"});
  // The sample note: six headings, one skipped level and one duplicate, seven task lines of
  // which four are open, and a fenced block whose "#" line is not a heading.
  EXPECT_NE(from_file.out.find(
                "\"headings\": 6,\n    \"tasks\": 7,\n    \"open_tasks\": 4,\n    \"issues\": 2\n"),
            std::string::npos)
      << from_file.out;
  EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
}

TEST(McpCall, PassesTheSelectionAsANestedObject) {
  const ProcessResult result =
      run_mcp_call({PROSE_AUDITOR_PATH, "selection_report", "_quillfen.selection=@-"},
                   "- [ ] a\n- [ ] b\n- [x] c\n");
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
  const ProcessResult result = run_mcp_call({LEARNING_PACER_PATH, "build_sprint", "topic=线性代数",
                                             "days=1", "daily_minutes=15", "confidence=1"});
  EXPECT_NE(result.out.find("\"topic\": \"线性代数\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"phase\": \"理解\""), std::string::npos) << result.out;
  EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST(McpCall, RawPrintsTheReplyLines) {
  const ProcessResult result = run_mcp_call({"--raw", PROSE_AUDITOR_PATH, "selection_report"});
  EXPECT_EQ(
      result.out,
      R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"prose-auditor","version":"1.0.0"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"{\"type\":\"notification\",\"payload\":{\"level\":\"info\",\"message\":\"Markdown 检查：0 项未完成任务\"}}"}],"structuredContent":{"type":"notification","payload":{"level":"info","message":"Markdown 检查：0 项未完成任务"}},"isError":false}})"
      "\n");
  EXPECT_EQ(result.exit_status, 0);
}

// Whether process `pid` has ended (gone, or a zombie waiting to be reaped), waiting a little.
bool has_ended(int pid) {
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z')
      return true;
    usleep(10000);
  }
  return false;
}

int read_pid(const std::string& path) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream file(path);
    int pid = 0;
    if (file >> pid && pid > 0) return pid;
    usleep(10000);
  }
  return -1;
}

std::string write_scratch_file(const std::string& name, std::size_t bytes) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path) << std::string(bytes, 'a');
  return path;
}

TEST(McpCall, FailuresHaveTheirOwnExitStatus) {
  struct Case {
    std::string_view name;
    std::string mode;
    std::vector<std::string> arguments;
    int exit_status;
    std::string err;  // a piece of what goes to standard error
    ProcessOptions options = {};
    std::optional<std::string> out = std::nullopt;  // all of standard output, where it matters
  };
  const std::string fake = FAKE_SERVER_PATH;
  const std::string big_note = write_scratch_file("mcp-call-big-note.md", 400 * 1024);
  ProcessOptions stdin_a_directory, stdin_closed, stdout_full;
  stdin_a_directory.stdin_path = "/tmp";
  stdin_closed.close_stdin = true;
  stdout_full.stdout_path = "/dev/full";
  stdout_full.stdout_flags = O_WRONLY;
  const Case kCases[] = {
      {"real tool error",
       "",
       {LEARNING_PACER_PATH, "build_sprint", "topic=abc", "days=31"},
       1,
       "the tool reported an error: 规划参数超出允许范围"},
      {"fake tool error",
       "tool-error",
       {fake, "anything"},
       1,
       "the tool reported an error: refused on purpose"},
      {"plain text answer", "chatty", {fake, "anything"}, 0, ""},
      {"error reply",
       "error-reply",
       {fake, "anything"},
       3,
       "got an error reply -32000: broken on purpose"},
      {"error reply to the tool list",
       "error-reply",
       {fake, "--list"},
       3,
       "tools/list got an error reply"},
      {"exits at start",
       "exit-at-start",
       {fake, "anything"},
       4,
       "ended before replying to initialize (exit status 3)"},
      {"closes its output",
       "close-after-initialize",
       {fake, "anything"},
       4,
       "ended before replying to tools/call anything (exit status 0)"},
      {"never answers",
       "silent",
       {"--timeout", "0.2", fake, "anything"},
       5,
       "no complete reply to initialize within 0.2 s; mcp-call ended the server"},
      {"an endless reply line",
       "endless-line",
       {"--timeout", "60", fake, "anything"},
       7,
       "reply to tools/call anything: longer than 67108864 bytes (--max-reply-bytes)"},
      {"a whole reply line over the limit",
       "long-initialize",
       {"--max-reply-bytes", "100000", fake, "anything"},
       7,
       "reply to initialize: longer than 100000 bytes"},
      {"never reads a long call",
       "stop-reading",
       {"--timeout", "1", fake, "t", "text=@" + big_note},
       5,
       "the server did not take tools/call t within 1 s"},
      {"writes without reading",
       "flood",
       {"--timeout", "1", fake, "t", "text=@" + big_note},
       5,
       "the server did not take tools/call t within 1 s"},
      {"does not exit when its input ends",
       "linger",
       {"--timeout", "0.5", fake, "anything"},
       4,
       "the server did not exit within 0.5 s of its input closing; mcp-call ended it"},
      {"not JSON", "not-json", {fake, "anything"}, 7, "not a JSON object: hello, this is not JSON"},
      {"nested 100000 deep", "deep-reply", {fake, "anything"}, 7, "nested more than 100 deep"},
      {"wrong id", "wrong-id", {fake, "anything"}, 7, "reply for another id"},
      {"fails on exit", "exit-9", {fake, "anything"}, 4, "exited with status 9 after answering"},
      {"a tool error, then a failed exit",
       "tool-error+exit-9",
       {fake, "anything"},
       4,
       "exited with status 9 after answering"},
      {"no id", "no-id", {"--timeout", "30", fake, "anything"}, 7, "a reply without an id"},
      {"replies split across reads, notifications behind them",
       "split",
       {"--raw", fake, "anything"},
       0,
       "",
       {},
       R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"fake","version":"0"}}})"
       "\n"
       R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"plain text answer"}],"isError":false}})"
       "\n"},
      {"an error reply with --raw into a full output",
       "error-reply",
       {"--raw", fake, "anything"},
       8,
       "cannot write the answer to standard output",
       stdout_full},
      {"output full",
       "",
       {PROSE_AUDITOR_PATH, "--list"},
       8,
       "cannot write the answer to standard output: No space left on device",
       stdout_full},
      {"cannot start",
       "",
       {"/nonexistent/server", "anything"},
       6,
       "cannot start /nonexistent/server: No such file"},
      {"no server", "", {}, 2, "no server given"},
      {"no tool", "", {fake}, 2, "give --list or a tool name"},
      {"bad pair", "", {fake, "tool", "novalue"}, 2, "not a key=value or key:=json pair: novalue"},
      {"missing file",
       "",
       {fake, "tool", "text=@/nonexistent/note.md"},
       2,
       "cannot read /nonexistent/note.md: No such file or directory\n"},
      {"a directory as the file",
       "",
       {fake, "tool", "text=@/tmp"},
       2,
       "cannot read /tmp: Is a directory\n"},
      {"standard input a directory",
       "",
       {fake, "tool", "text=@-"},
       2,
       "cannot read standard input: Is a directory\n",
       stdin_a_directory},
      {"standard input closed",
       "",
       {fake, "tool", "text=@-"},
       2,
       "cannot read standard input: Bad file descriptor\n",
       stdin_closed},
      {"bad timeout", "", {"--timeout", "soon", fake, "tool"}, 2, "bad --timeout: soon"},
      {"timeout nan", "", {"--timeout", "nan", fake, "tool"}, 2, "bad --timeout: nan"},
      {"timeout -1", "", {"--timeout", "-1", fake, "tool"}, 2, "bad --timeout: -1"},
      {"timeout 0", "", {"--timeout", "0", fake, "tool"}, 2, "bad --timeout: 0"},
      {"reply limit 0", "", {"--max-reply-bytes", "0", fake, "t"}, 2, "bad --max-reply-bytes: 0"},
      {"--list with more", "", {fake, "--list", "extra"}, 2, "--list takes no arguments"},
      {"a tool name not UTF-8",
       "",
       {fake, "inspect\xffmarkdown", "text=a"},
       2,
       "the tool name is not UTF-8 text"},
      {"unknown option", "", {"--fast", fake, "tool"}, 2, "unknown option --fast"},
  };
  for (const Case& c : kCases) {
    setenv("FAKE_SERVER_MODE", c.mode.c_str(), 1);
    ProcessOptions options = c.options;
    options.arguments = c.arguments;
    const ProcessResult result = frame_testing::run_process(MCP_CALL_PATH, "", options);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.name << "\n" << result.err;
    if (c.out) {
      EXPECT_EQ(result.out, *c.out) << c.name;
    }
    // An argument file that cannot be read is not a usage error: no usage text follows.
    if (c.err.starts_with("cannot read")) {
      EXPECT_EQ(result.err, "mcp-call: " + c.err) << c.name;
    }
  }
  unsetenv("FAKE_SERVER_MODE");
}

// Nothing the server started outlives mcp-call: its whole process group ends with the call,
// also when mcp-call is interrupted.
TEST(McpCall, LeavesNothingRunning) {
  const std::string pid_file = testing::TempDir() + "mcp-call-fake-server.pid";
  setenv("FAKE_SERVER_PID_FILE", pid_file.c_str(), 1);

  unlink(pid_file.c_str());
  setenv("FAKE_SERVER_MODE", "fork-child", 1);
  const ProcessResult forked = run_mcp_call({FAKE_SERVER_PATH, "anything"});
  EXPECT_EQ(forked.exit_status, 0) << forked.err;
  const int child = read_pid(pid_file);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(has_ended(child)) << "the server's child " << child << " still runs";

  // The server has started a child of its own: the signal ends the whole group, the child too.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    unlink(pid_file.c_str());
    setenv("FAKE_SERVER_MODE", "fork-child+silent", 1);
    frame_testing::Child mcp_call(MCP_CALL_PATH, {"--timeout", "60", FAKE_SERVER_PATH, "anything"});
    const int server_child = read_pid(pid_file);
    ASSERT_GT(server_child, 0);
    kill(mcp_call.pid(), signal_number);
    EXPECT_EQ(mcp_call.finish(), 128 + signal_number);
    EXPECT_TRUE(has_ended(server_child))
        << "the server's child " << server_child << " still runs after signal " << signal_number;
  }
  unsetenv("FAKE_SERVER_MODE");
  unsetenv("FAKE_SERVER_PID_FILE");
}

// Memory running out ends mcp-call with its own status and one line, the server's group ended
// first: before the server starts (an endless argument file) and while it runs (an endless reply
// with no limit on its length).
TEST(McpCall, RunningOutOfMemoryEndsTheServerFirst) {
  if (!frame_testing::memory_figures_are_real())
    GTEST_SKIP() << "address-space limits do not hold under an emulator or a sanitizer";
  const std::string pid_file = testing::TempDir() + "mcp-call-memory.pid";
  setenv("FAKE_SERVER_PID_FILE", pid_file.c_str(), 1);
  struct Case {
    std::string_view name;
    std::string mode;
    std::vector<std::string> arguments;
  };
  const Case kCases[] = {
      {"an endless argument file", "", {FAKE_SERVER_PATH, "t", "text=@/dev/zero"}},
      {"an endless reply",
       "endless-line",
       {"--max-reply-bytes", "100000000000", "--timeout", "60", FAKE_SERVER_PATH, "t"}},
  };
  for (const Case& c : kCases) {
    unlink(pid_file.c_str());
    setenv("FAKE_SERVER_MODE", c.mode.c_str(), 1);
    ProcessOptions options;
    options.arguments = {"--as=" + std::to_string(400u << 20), MCP_CALL_PATH};
    options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = frame_testing::run_process("prlimit", "", options);
    EXPECT_EQ(result.exit_status, 9) << c.name << "\n" << result.err;
    EXPECT_EQ(result.err, "mcp-call: out of memory\n") << c.name;
    std::ifstream file(pid_file);
    int server = 0;
    if (file >> server) {
      EXPECT_TRUE(has_ended(server)) << c.name << ": the server " << server << " still runs";
    }
  }
  unsetenv("FAKE_SERVER_MODE");
  unsetenv("FAKE_SERVER_PID_FILE");
}

// An argument file is held at most twice while it is read, quoted and sent: a 64 MiB note peaks
// at less than twice its size (the server's own peak, which counts here too, is less).
TEST(McpCall, HoldsAnArgumentFileAtMostTwice) {
  if (!frame_testing::memory_figures_are_real())
    GTEST_SKIP() << "memory figures are the emulator's or the sanitizer's";
  constexpr std::size_t kNoteBytes = std::size_t{64} << 20;
  std::string note;
  note.reserve(kNoteBytes);
  while (note.size() < kNoteBytes) note += "- [ ] a task of a long note\n";
  const std::string path = testing::TempDir() + "mcp-call-long-note.md";
  std::ofstream(path, std::ios::binary) << note;
  const ProcessResult result =
      run_mcp_call({PROSE_AUDITOR_PATH, "inspect_markdown", "text=@" + path});
  EXPECT_EQ(result.exit_status, 1) << result.err;  // far over the tool's limit
  EXPECT_LE(result.peak_resident_kib, static_cast<long>(2 * note.size() / 1024 + 16 * 1024));
  unlink(path.c_str());
}

}  // namespace
}  // namespace mcp_call
