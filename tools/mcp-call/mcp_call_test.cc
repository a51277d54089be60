// mcp-call end to end: against both real servers, and against a fake server for every way a
// call can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "frame/testing/process_harness.h"
#include "frame/testing/scratch_folder.h"

namespace mcp_call {
namespace {

using frame_testing::ProcessOptions;
using frame_testing::ProcessResult;
using frame_testing::scratch_path;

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
  const std::string path = scratch_path(name);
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
      {"a notification as the server ends", "notify-at-exit", {fake, "anything"}, 0, ""},
      {"isError twice, true the later",
       "twice-is-error",
       {fake, "anything"},
       1,
       "the tool reported an error: twice"},
      {"the server's own requests answered", "server-requests", {fake, "anything"}, 0, ""},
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
      // The good first entry is not printed either: nothing is until the whole list is known
      // good, so even a full output has nothing to refuse.
      {"a tool list of the wrong shape",
       "bad-second-tool",
       {fake, "--list"},
       7,
       "cannot understand a reply",
       {},
       ""},
      {"a tool list of the wrong shape into a full output",
       "bad-second-tool",
       {fake, "--list"},
       7,
       "cannot understand a reply",
       stdout_full},
      {"an error reply, then a server that lingers",
       "error-reply+linger",
       {"--timeout", "0.5", fake, "anything"},
       3,
       "got an error reply -32000: broken on purpose"},
      {"a reply line of exactly the limit",
       "sized-initialize",
       {"--max-reply-bytes", "5000", fake, "anything"},
       0,
       ""},
      {"a reply line one byte over the limit",
       "sized-initialize",
       {"--max-reply-bytes", "4999", fake, "anything"},
       7,
       "reply to initialize: longer than 4999 bytes"},
      {"a long part, a pause, then its end and a short line in one read",
       "split-long",
       {fake, "anything"},
       0,
       "",
       {},
       std::string(100000, 'y') + "\n"},
      // The limit holds the reply line alone, not the lines handed out before it in one read.
      {"a reply of exactly the limit in two parts, the first behind 30 short lines",
       "lines-then-split",
       {"--max-reply-bytes", "3000", fake, "anything"},
       0,
       "",
       {},
       std::string(2911, 'z') + "\n"},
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
      {"timeout below a millisecond",
       "",
       {"--timeout", "0.0001", fake, "tool"},
       2,
       "bad --timeout: 0.0001"},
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
  setenv("FAKE_LINE_BYTES", "5000", 1);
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
  unsetenv("FAKE_LINE_BYTES");
}

// Against a server that writes without end, answers with replies built to cost time or memory
// out of proportion, or writes while it is sent a long request, mcp-call still ends within its
// time limit (with a margin for a busy machine), holds about what its limits allow, and prints
// at most 22 times the reply.
TEST(McpCall, StaysBoundedAgainstAHostileServer) {
  if (!frame_testing::memory_figures_are_real())
    GTEST_SKIP() << "memory figures are the emulator's or the sanitizer's";
  struct Case {
    std::string_view name;
    std::string mode;
    std::vector<std::string> arguments;
    int exit_status;
    std::string err;
    double most_seconds;
    long most_peak_mib;
  };
  const std::string fake = FAKE_SERVER_PATH;
  const std::string note = write_scratch_file("mcp-call-hostile-note.md", 20u << 20);
  const Case kCases[] = {
      {"notifications without end while a long request is sent",
       "notify-while-read",
       {"--timeout", "2", "--max-reply-bytes", "1000000", fake, "t", "text=@" + note},
       5,
       "within 2 s; mcp-call ended the server",
       12,
       64},
      {"a line without end while a long request is sent",
       "endless-line",
       {"--timeout", "60", "--max-reply-bytes", "1000", fake, "t", "text=@" + note},
       7,
       "longer than 1000 bytes (--max-reply-bytes)",
       10,
       64},
      {"a tool of 200000 properties, all required",
       "wide-tools-list",
       {"--timeout", "10", fake, "--list"},
       0,
       "",
       10,
       512},
      {"structured content of many values nested 99 deep in the reply",
       "deep-structured",
       {"--timeout", "10", fake, "t"},
       0,
       "",
       10,
       512},
      // Many keys rather than few long ones: a search among the keys before each one then costs
      // many times the parse with its margin, on every build.
      {"100000 keys of about 150 bytes that differ at their end",
       "long-keys",
       {"--timeout", "10", fake, "t"},
       0,
       "",
       14,
       320},
      // 8 million values with a member after them: an object that grows by copying its members
      // would copy them all (about 26 times the line at its peak).
      {"a 16 MiB array of zeros, and a member after it",
       "many-values",
       {"--timeout", "30", "--raw", fake, "t"},
       0,
       "",
       30,
       320},
  };
  setenv("FAKE_LINE_BYTES", std::to_string(16u << 20).c_str(), 1);
  for (const Case& c : kCases) {
    setenv("FAKE_SERVER_MODE", c.mode.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = run_mcp_call(c.arguments);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.exit_status, c.exit_status) << c.name << "\n" << result.err.substr(0, 500);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.name << "\n"
                                                         << result.err.substr(0, 500);
    EXPECT_LE(seconds, c.most_seconds) << c.name;
    EXPECT_LE(result.peak_resident_kib, c.most_peak_mib * 1024) << c.name;
    if (c.mode == "deep-structured") {
      // The reply line is about 1 MiB and a few hundred bytes more.
      EXPECT_LE(result.out.size(), 22 * ((1u << 20) + 400) + 1) << c.name;
      EXPECT_NE(result.out.find(std::string(20, ' ') + "0\n"), std::string::npos) << c.name;
    }
    if (c.mode == "wide-tools-list") {
      EXPECT_NE(result.out.find("p199999 (string, required)\n"), std::string::npos) << c.name;
    }
  }
  unsetenv("FAKE_SERVER_MODE");
  unsetenv("FAKE_LINE_BYTES");
  unlink(note.c_str());
}

// The time limit bounds mcp-call's own work and the server's, not a reader of standard output
// that takes the answer slowly: 100 KB read a few bytes at a time, with pauses, over more than
// the limit.
TEST(McpCall, AReaderOfTheAnswerThatTakesLongIsNotCountedAgainstTheTimeout) {
  setenv("FAKE_SERVER_MODE", "split-long", 1);
  ProcessOptions options;
  options.arguments = {"--timeout", "0.5", FAKE_SERVER_PATH, "anything"};
  options.slow_read_chunk = 8;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult result = frame_testing::run_process(MCP_CALL_PATH, "", options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsetenv("FAKE_SERVER_MODE");
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(100000, 'y') + "\n");
  // The reader did take longer than the limit, or the case showed nothing.
  EXPECT_GT(seconds, 0.5);
}

// A server's control characters reach a terminal escaped, both the answer on standard output and
// the server's text in a message on standard error; --raw and a standard output that is no
// terminal pass them as they came.
TEST(McpCall, EscapesAServersControlCharactersOnATerminal) {
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    bool terminal;
    std::string want;  // a piece of what the terminal or pipe shows
    std::string mode = "control-text";
    int status = 0;
  };
  const std::string fake = FAKE_SERVER_PATH;
  const Case kCases[] = {
      {"the server's standard error",
       {fake, "t"},
       true,
       "log \\x1b]0;owned\\x07 and \\x1b[2J\\u009b\n",
       "control-stderr"},
      {"a bad reply's excerpt in mcp-call's own message",
       {fake, "t"},
       true,
       "not JSON \\x9b2J and \\u009d",
       "c1-not-json",
       7},
      {"the answer", {fake, "t"}, true, "a\\x1b]0;owned\\x07b\\x1b[2Jc\\x0dd\\x7fe\\u009bf\tg\n"},
      {"a tool's name and description",
       {fake, "--list"},
       true,
       "t\\x1b]0;owned\\x07\n    d\\u009b2J\n"},
      {"--raw", {"--raw", fake, "t"}, true, "a\\u001b]0;owned\\u0007b"},
      {"a pipe",
       {fake, "t"},
       false,
       "a\x1b]0;owned\x07"
       "b\x1b[2Jc\rd\x7f"
       "e\xc2\x9b"
       "f\tg\n"},
  };
  for (const Case& c : kCases) {
    setenv("FAKE_SERVER_MODE", c.mode.c_str(), 1);
    std::string shown;
    if (c.terminal) {
      const int master = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
      ASSERT_GE(terminal, 0);
      termios raw_mode{};
      tcgetattr(terminal, &raw_mode);
      cfmakeraw(&raw_mode);  // the bytes as written, no \r added before \n
      tcsetattr(terminal, TCSANOW, &raw_mode);
      std::vector<std::string> argv = {MCP_CALL_PATH};
      argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
      const int pid = frame_testing::spawn_child(argv, frame_testing::ChildFd::closed(),
                                                 frame_testing::ChildFd::descriptor(terminal),
                                                 frame_testing::ChildFd::descriptor(terminal));
      close(terminal);
      int status = 0;
      waitpid(pid, &status, 0);
      char chunk[4096];
      fcntl(master, F_SETFL, O_NONBLOCK);
      ssize_t n;
      while ((n = read(master, chunk, sizeof chunk)) > 0) shown.append(chunk, n);
      close(master);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.name << ": " << shown;
    } else {
      shown = run_mcp_call(c.arguments).out;
    }
    EXPECT_NE(shown.find(c.want), std::string::npos) << c.name << ": " << shown;
    if (c.terminal && c.name != "--raw") {
      EXPECT_EQ(shown.find('\x1b'), std::string::npos) << c.name << ": " << shown;
      EXPECT_EQ(shown.find('\x9b'), std::string::npos) << c.name << ": " << shown;
    }
  }
  unsetenv("FAKE_SERVER_MODE");
}

// Nothing the server started outlives mcp-call: its whole process group ends with the call,
// also when mcp-call is interrupted.
TEST(McpCall, LeavesNothingRunning) {
  const std::string pid_file = scratch_path("fake-server.pid");
  setenv("FAKE_SERVER_PID_FILE", pid_file.c_str(), 1);

  unlink(pid_file.c_str());
  setenv("FAKE_SERVER_MODE", "fork-child", 1);
  const ProcessResult forked = run_mcp_call({FAKE_SERVER_PATH, "anything"});
  EXPECT_EQ(forked.exit_status, 0) << forked.err;
  const int child = read_pid(pid_file);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(has_ended(child)) << "the server's child " << child << " still runs";

  // A server that, after a reply mcp-call cannot understand or none at all, neither writes nor
  // exits: it is ended all the same, on the bad-reply path and on the time-out.
  struct Stuck {
    const char* mode;
    int exit_status;
  };
  for (const Stuck& c : {Stuck{"not-json+linger", 7}, Stuck{"silent+linger", 5}}) {
    unlink(pid_file.c_str());
    setenv("FAKE_SERVER_MODE", c.mode, 1);
    const ProcessResult result = run_mcp_call({"--timeout", "0.3", FAKE_SERVER_PATH, "anything"});
    EXPECT_EQ(result.exit_status, c.exit_status) << c.mode << ": " << result.err;
    const int server = read_pid(pid_file);
    ASSERT_GT(server, 0) << c.mode;
    EXPECT_TRUE(has_ended(server)) << c.mode << ": the server " << server << " still runs";
  }

  // A descendant that left the server's process group: Linux's subreaper brings it back to
  // mcp-call, which ends it too; macOS has none.
  if (!FRAME_PLATFORM_MACOS) {
    for (const int signal_number : {0, SIGTERM}) {
      unlink(pid_file.c_str());
      setenv("FAKE_SERVER_MODE", signal_number == 0 ? "setsid-child" : "setsid-child+silent", 1);
      frame_testing::Child call(MCP_CALL_PATH, {"--timeout", "60", FAKE_SERVER_PATH, "anything"});
      const int escaped = read_pid(pid_file);
      ASSERT_GT(escaped, 0);
      if (signal_number != 0) kill(call.pid(), signal_number);
      EXPECT_EQ(call.finish(), signal_number == 0 ? 0 : 128 + signal_number);
      EXPECT_TRUE(has_ended(escaped))
          << "the server's child " << escaped << " left the group and still runs";
    }
  }

  // The server has started a child of its own: every signal whose default action ends a process
  // ends the whole group, the child too.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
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

// A signal that mcp-call was started with ignored, as a script's `cmd &` ignores SIGINT and
// SIGQUIT, stays ignored: the call goes on to its answer, the server with it.
TEST(McpCall, ASignalStartedIgnoredStaysIgnored) {
  const std::string pid_file = scratch_path("ignored.pid");
  setenv("FAKE_SERVER_PID_FILE", pid_file.c_str(), 1);
  setenv("FAKE_SERVER_MODE", "delay-call", 1);
  unlink(pid_file.c_str());
  frame_testing::Child call("/bin/sh", {"-c", "trap '' INT QUIT; exec \"$0\" \"$@\"", MCP_CALL_PATH,
                                        "--timeout", "60", FAKE_SERVER_PATH, "anything"});
  ASSERT_GT(read_pid(pid_file), 0);
  kill(call.pid(), SIGINT);
  kill(call.pid(), SIGQUIT);
  EXPECT_EQ(call.finish(), 0);
  unlink(pid_file.c_str());
  unsetenv("FAKE_SERVER_MODE");
  unsetenv("FAKE_SERVER_PID_FILE");
}

// A server that writes more to its standard error than a pipe holds, and a caller that reads
// mcp-call's standard output to its end before its standard error: the call still gets its
// answer, and mcp-call ends, instead of both waiting on a full pipe.
TEST(McpCall, AServersStandardErrorNeverStallsTheCall) {
  setenv("FAKE_SERVER_MODE", "stderr-flood", 1);
  int from_out[2], from_err[2];
  ASSERT_EQ(pipe(from_out), 0);
  ASSERT_EQ(pipe(from_err), 0);
  const int pid = frame_testing::spawn_child(
      {MCP_CALL_PATH, "--timeout", "3", FAKE_SERVER_PATH, "anything"},
      frame_testing::ChildFd::closed(), frame_testing::ChildFd::descriptor(from_out[1]),
      frame_testing::ChildFd::descriptor(from_err[1]));
  close(from_out[1]);
  close(from_err[1]);
  std::string out;
  char chunk[4096];
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    pollfd entry{from_out[0], POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    const ssize_t n = read(from_out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  int status = 0;
  const bool ended = waitpid(pid, &status, WNOHANG) == pid ||
                     (usleep(500000), waitpid(pid, &status, WNOHANG) == pid);
  if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  EXPECT_TRUE(ended) << "mcp-call still runs with its standard error unread";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(out, "plain text answer\n");
  close(from_out[0]);
  close(from_err[0]);
  unsetenv("FAKE_SERVER_MODE");
}

// The ids of the running processes whose environment holds `marker`.
std::vector<int> processes_marked(const std::string& marker) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(environment)), {});
    if (text.find(marker) != std::string::npos && !has_ended(std::stoi(name)))
      found.push_back(std::stoi(name));
  }
  return found;
}

// SIGINT, SIGTERM or SIGHUP at any moment of the server's start, before, while and after it is
// spawned, leaves no server running: the signals wait until its group is known. The server is
// named without its folder and found after a thousand folders on PATH that do not hold it, which
// makes its spawn, the moment that matters, last milliseconds instead of a tenth of one.
TEST(McpCall, ASignalWhileTheServerStartsLeavesNothingRunning) {
  const std::string marker = "MCP_CALL_SIGNAL_TRIAL=" + std::to_string(getpid());
  const std::string path_before = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  std::string path;
  for (int k = 0; k < 1000; ++k) path += "/nonexistent/mcp-call-trial-" + std::to_string(k) + ":";
  const std::string fake = FAKE_SERVER_PATH;
  path += fake.substr(0, fake.rfind('/'));
  setenv("MCP_CALL_SIGNAL_TRIAL", std::to_string(getpid()).c_str(), 1);
  // A server that outlives its input, as a stuck one would.
  setenv("FAKE_SERVER_MODE", "silent+linger", 1);
  setenv("PATH", path.c_str(), 1);
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  int left_running = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // 0 to 6 ms into mcp-call's start, spun for rather than slept (a sleep's slack is tens of
    // microseconds).
    const auto delay = std::chrono::microseconds(20 * trial);
    frame_testing::Child call(MCP_CALL_PATH, {"--timeout", "60", "fake_server", "anything"});
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < delay) {
    }
    kill(call.pid(), kSignals[trial % 3]);
    call.finish();
    const std::vector<int> running = processes_marked(marker);
    left_running += static_cast<int>(running.size());
    for (const int pid : running) kill(pid, SIGKILL);
  }
  setenv("PATH", path_before.c_str(), 1);
  EXPECT_EQ(left_running, 0) << "servers left running after a signal during their start";
  unsetenv("FAKE_SERVER_MODE");
  unsetenv("MCP_CALL_SIGNAL_TRIAL");
}

// Memory running out ends mcp-call with its own status and one line, the server's group ended
// first: before the server starts (an endless argument file) and while it runs (an endless reply
// with no limit on its length).
TEST(McpCall, RunningOutOfMemoryEndsTheServerFirst) {
  if (!frame_testing::memory_figures_are_real())
    GTEST_SKIP() << "address-space limits do not hold under an emulator or a sanitizer";
  const std::string pid_file = scratch_path("memory.pid");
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

// An argument file is held with its quoted form and no more while it is read, quoted and sent:
// the peak is the file and its quoted text (at most twice the quoted text), for texts that quote
// to their own length, to twice it and to six times it, and at sizes just past a growth step of a
// buffer that doubles. The server reads the call in pieces and holds none of it. A child's peak
// as the system counts it starts from this process's own peak (posix_spawn shares its memory
// until the exec), so the files are written without holding their text, and the cases go from the
// smallest peak up.
TEST(McpCall, HoldsAnArgumentFileWithItsQuotedFormAndNoMore) {
  if (!frame_testing::memory_figures_are_real())
    GTEST_SKIP() << "memory figures are the emulator's or the sanitizer's";
  struct Case {
    std::string_view name;
    std::string unit;    // the text is this, repeated
    std::size_t bytes;   // to this length
    double quoted_size;  // the quoted text's length over the text's
  };
  const Case kCases[] = {
      {"line feeds, 16 MiB and a byte", "\n", (16u << 20) + 1, 2},
      {"U+0001, 8 MiB and a byte", "\x01", (8u << 20) + 1, 6},
      {"tasks, 32 MiB and a byte", "- [ ] a task of a long note\n", (32u << 20) + 1, 1.04},
      {"tasks, 64 MiB and a byte", "- [ ] a task of a long note\n", (64u << 20) + 1, 1.04},
  };
  setenv("FAKE_SERVER_MODE", "discard-call", 1);
  // What mcp-call holds with an argument file of one byte: its own code and data, which an
  // unoptimised build makes larger.
  const std::string small = write_scratch_file("small-argument-file", 1);
  const long baseline_kib =
      run_mcp_call({FAKE_SERVER_PATH, "t", "text=@" + small}).peak_resident_kib;
  unlink(small.c_str());
  for (const Case& c : kCases) {
    const std::string path = scratch_path("argument-file");
    {
      std::string block;
      while (block.size() < 4096) block += c.unit;
      std::ofstream file(path, std::ios::binary);
      for (std::size_t written = 0; written < c.bytes; written += block.size())
        file.write(block.data(),
                   static_cast<std::streamsize>(std::min(block.size(), c.bytes - written)));
    }
    const ProcessResult result = run_mcp_call({FAKE_SERVER_PATH, "t", "text=@" + path});
    EXPECT_EQ(result.exit_status, 1) << c.name << ": " << result.err;  // the tool's error
    const double most = static_cast<double>(baseline_kib) +
                        (1 + c.quoted_size) * static_cast<double>(c.bytes) / 1024 + 12 * 1024;
    EXPECT_LE(result.peak_resident_kib, static_cast<long>(most))
        << c.name << " (" << baseline_kib << " KiB with a one-byte file)";
    unlink(path.c_str());
  }
  unsetenv("FAKE_SERVER_MODE");
}

}  // namespace
}  // namespace mcp_call
