// prose-auditor as a host sees it: the real binary behind pipes, compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/process_harness.h"
#include "frame/testing/scratch_folder.h"
#include "prose-auditor/markdown_tools.h"

namespace prose_auditor {
namespace {

constexpr char kServer[] = PROSE_AUDITOR_PATH;

TEST(ProseAuditorServer, Session) {
  const auto transcript =
      frame_testing::read_transcript(PROSE_AUDITOR_TESTDATA_DIR "/session.transcript");
  const frame_testing::ProcessResult result = frame_testing::run_process(kServer, transcript.input);
  EXPECT_EQ(result.out, transcript.expected_output);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(ProseAuditorServer, OverLongTextGetsTheLimitError) {
  const std::string request =
      R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"inspect_markdown","arguments":{"text":")" +
      std::string(100001, 'a') + "\"}}}\n";
  const frame_testing::ProcessResult result = frame_testing::run_process(kServer, request);
  EXPECT_EQ(
      result.out,
      R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"文本超过 100000 个字符"}],"isError":true}})"
      "\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(ProseAuditorServer, A256MiBRequestLineIsRefusedAndTheNextOneAnswered) {
  std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"inspect_markdown","arguments":{"text":")";
  input.append(256u << 20, 'a');
  input +=
      "\"}}}\n"
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
      "\n";
  const frame_testing::ProcessResult result = frame_testing::run_process(kServer, input);
  EXPECT_EQ(
      result.out,
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"文本超过 100000 个字符"}],"isError":true}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"result":{}})"
      "\n");
  EXPECT_EQ(result.exit_status, 0);
}

constexpr char kPing[] = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                         "\n";
constexpr char kPingReply[] = R"({"jsonrpc":"2.0","id":1,"result":{}})"
                              "\n";

// Output that cannot be written is a failure whatever the reason, reported with status 101.
TEST(ProseAuditorServer, OutputThatRefusesWritesStopsWithStatus101) {
  const std::string scratch = frame_testing::scratch_path("prose-auditor-output");
  struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    std::string stdout_path;
    int stdout_flags;
    std::string want_err;
  };
  const Case kCases[] = {
      {"standard output open for reading only",
       kServer,
       {},
       "/dev/null",
       O_RDONLY,
       "failed printing to stdout: Bad file descriptor\n"},
      {"a file-size limit below the first reply",
       "/usr/bin/prlimit",
       {"--fsize=50", "--", kServer},
       scratch,
       O_WRONLY | O_CREAT | O_TRUNC,
       "failed printing to stdout: File too large\n"},
  };
  for (const Case& c : kCases) {
    if (c.program != kServer && frame_testing::under_emulator()) continue;  // prlimit is native
    frame_testing::ProcessOptions options;
    options.arguments = c.arguments;
    options.stdout_path = c.stdout_path;
    options.stdout_flags = c.stdout_flags;
    const frame_testing::ProcessResult result =
        frame_testing::run_process(c.program, std::string(kPing) + kPing, options);
    EXPECT_EQ(result.signal, 0) << c.name;
    EXPECT_EQ(result.exit_status, 101) << c.name;
    EXPECT_EQ(result.err, c.want_err) << c.name;
  }
}

TEST(ProseAuditorServer, ALineLargerThanTheMemoryAllowedStopsWithStatus1) {
  if (!frame_testing::memory_figures_are_real())
    GTEST_SKIP() << "address-space limits do not apply here";
  std::string input = std::string(kPing) + kPing + kPing;
  input += R"({"jsonrpc":"2.0","id":2,"method":"ping","pad":")";
  input.append(100u << 20, 'a');
  input += "\"}\n";
  input += kPing;
  frame_testing::ProcessOptions options;
  options.arguments = {"--as=" + std::to_string(64u << 20), "--", kServer};
  const frame_testing::ProcessResult result =
      frame_testing::run_process("/usr/bin/prlimit", input, options);
  EXPECT_EQ(result.out, std::string(kPingReply) + kPingReply + kPingReply);
  EXPECT_EQ(result.err, "request line too large for the memory available\n");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
}

// Memory that runs out in the tool's own work, after its request line was read whole, stops the
// server as a line too large does: status 1, the one line, the replies before it written. A
// padded ping first grows the line buffer to 1 MiB, where it stays; the inspected text, 12500
// headings of their own, then fits in that buffer, and the set of heading keys the tool builds
// (a table of 32768 slots, 1 MiB) is what the limit leaves no room for. The limit is found as the
// least that the padded ping alone needs, with room for the text's line but not for the table.
TEST(ProseAuditorServer, MemoryRunningOutInTheToolStopsWithStatus1) {
  if (!frame_testing::memory_figures_are_real())
    GTEST_SKIP() << "address-space limits do not apply here";
  const std::string padded_ping =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")" + std::string(900 * 1024, 'p') + "\"}\n";
  std::string text;
  for (int k = 10000; k < 22500; ++k) text.append("# ").append(std::to_string(k)).append("\\n");
  const std::string inspect =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"inspect_markdown","arguments":{"text":")" +
      text + "\"}}}\n";
  const auto run_within = [&](std::size_t kib, const std::string& input) {
    frame_testing::ProcessOptions options;
    options.arguments = {"--as=" + std::to_string(kib * 1024), "--", kServer};
    return frame_testing::run_process("/usr/bin/prlimit", input, options);
  };
  // The least address space, within 64 KiB, in which the padded ping is answered.
  std::size_t low = 1024, high = 64 * 1024;
  while (high - low > 64) {
    const std::size_t middle = (low + high) / 2;
    if (run_within(middle, padded_ping).exit_status == 0) {
      high = middle;
    } else {
      low = middle;
    }
  }
  const frame_testing::ProcessResult result = run_within(high + 256, padded_ping + inspect);
  EXPECT_EQ(result.out, kPingReply);
  EXPECT_EQ(result.err, "request line too large for the memory available\n");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  // With room enough, the same requests are answered.
  const frame_testing::ProcessResult roomy = run_within(high + 8192, padded_ping + inspect);
  EXPECT_EQ(roomy.exit_status, 0) << roomy.err;
  EXPECT_NE(roomy.out.find(R"("headings":12500)"), std::string::npos) << roomy.out.substr(0, 300);
}

// A 64 MiB request line costs about its own size, and that memory goes back once it is answered.
TEST(ProseAuditorServer, MemoryOfALongLineIsAboutTheLineAndIsGivenBack) {
  if (!frame_testing::memory_figures_are_real())
    GTEST_SKIP() << "the memory figures are not the server's here";
  constexpr std::size_t kLineBytes = 64u << 20;
  // An id of kLineBytes - 40 letters in its quotes, built in place (g++ 12 takes the sum of
  // literals and a string here for an overlapping copy and warns).
  std::string long_id(kLineBytes - 38, 'i');
  long_id.front() = long_id.back() = '"';
  std::string long_text = std::string(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"inspect_markdown","arguments":{"text":")");
  long_text.append(kLineBytes - long_text.size() - 6, 'a');
  long_text += "\"}}}\n";
  struct Case {
    std::string name;
    std::string line;
    std::string want_reply;
  };
  const Case kCases[] = {
      {"a 64 MiB id echoed", R"({"jsonrpc":"2.0","method":"ping","id":)" + long_id + "}\n",
       R"({"jsonrpc":"2.0","id":)" + long_id +
           R"(,"result":{}})"
           "\n"},
      {"a 64 MiB text refused", long_text,
       R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"文本超过 100000 个字符"}],"isError":true}})"
       "\n"},
  };
  for (const Case& c : kCases) {
    frame_testing::Child server(kServer);
    server.write(kPing);
    ASSERT_EQ(server.read_line(), kPingReply);
    const long idle_kib = server.status_kib("VmRSS");
    server.write(c.line);
    ASSERT_EQ(server.read_line(), c.want_reply) << c.name;
    const long line_kib = static_cast<long>(c.line.size() / 1024);
    EXPECT_LE(server.status_kib("VmHWM"), line_kib * 5 / 4 + 4096) << c.name;
    server.write(kPing);  // answered only once the buffer of the long line has been given back
    ASSERT_EQ(server.read_line(), kPingReply);
    EXPECT_LE(server.status_kib("VmRSS"), idle_kib + 4096) << c.name;
    EXPECT_EQ(server.finish(), 0);
  }
}

// The figures of the "Max open files" line of /proc/<pid>/limits, the soft and the hard limit;
// empty when there is none.
std::string descriptor_limits(int pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream words(line.substr(14));
    std::string soft, hard;
    words >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

// A running server has confined itself before its first request (Linux: where the kernel
// applies filters, not under qemu; the macOS source: its descriptor limit), and holds no
// descriptor but its standard three, whatever the host leaked into it.
TEST(ProseAuditorServer, RunsConfined) {
  if (!SERVERS_CONFINED) GTEST_SKIP() << "this build runs the servers without the filter";
  if (frame_testing::under_emulator()) GTEST_SKIP() << "the emulator does not pass filters on";
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  const int kLeaked[] = {5, 7, 10, 251};
  for (const int fd : kLeaked) ASSERT_EQ(dup2(null, fd), fd);  // dup2 leaves close-on-exec off
  close(null);
  for (const char* server : {kServer, LEARNING_PACER_PATH}) {
    frame_testing::Child child(server);
    child.write(kPing);
    ASSERT_EQ(child.read_line(), kPingReply);
    if (FRAME_PLATFORM_MACOS) {
      EXPECT_EQ(descriptor_limits(child.pid()), "3 3") << server;
    } else {
      EXPECT_EQ(child.status_field("Seccomp"), "2") << server;
      EXPECT_EQ(child.status_field("NoNewPrivs"), "1") << server;
    }
    std::set<std::string> descriptors;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd"))
      descriptors.insert(entry.path().filename().string());
    EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2"})) << server;
    EXPECT_EQ(child.finish(), 0);
  }
  for (const int fd : kLeaked) close(fd);
}

}  // namespace
}  // namespace prose_auditor
