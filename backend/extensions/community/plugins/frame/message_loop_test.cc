// Process-level tests of the loop: the echo server built on the frame runs behind real pipes,
// and its output bytes and exit status are compared.
#include "frame/message_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frame/testing/process_harness.h"
#include "frame/testing/scratch_folder.h"

namespace frame {
namespace {

using frame_testing::ProcessOptions;
using frame_testing::ProcessResult;
using frame_testing::run_process;

constexpr char kEchoServer[] = ECHO_SERVER_PATH;

const std::string kInitialize =
    R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"echo-server","version":"1.0.0"}})";
const std::string kToolsList =
    R"({"tools":[{"name":"measure","description":"Reports the request line's size.","inputSchema":{"type":"object"}}]})";

std::string result_line(std::string_view id, std::string_view result) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::string(id) + ",\"result\":" + std::string(result) +
         "}\n";
}

std::string unsupported_line(std::string_view id) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::string(id) +
         ",\"error\":{\"code\":-32601,\"message\":\"不支持的方法\"}}\n";
}

std::string measured(std::size_t bytes) {
  const std::string object = "{\"request_bytes\":" + std::to_string(bytes) + "}";
  std::string quoted;
  for (const char c : object) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return "{\"content\":[{\"type\":\"text\",\"text\":\"" + quoted +
         "\"}],\"structuredContent\":" + object + ",\"isError\":false}";
}

TEST(MessageLoop, DispatchAndFraming) {
  struct Case {
    std::string_view name;
    std::string input, want;
  };
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string call = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{}})";
  // A text with near-misses of the id's needle, the last of them just in front of its closing
  // quote.
  const std::string text_call =
      R"({"method":"tools/call","params":{"arguments":{"text":"say \"id\":3 \\\"id\":"}},"id":6})";
  const Case kCases[] = {
      {"ping", ping + "\n", result_line("1", "{}")},
      {"string id",
       R"({"jsonrpc":"2.0","id":"a-1","method":"ping"})"
       "\n",
       result_line(R"("a-1")", "{}")},
      {"null id",
       R"({"id":null,"method":"ping"})"
       "\n",
       result_line("null", "{}")},
      {"id as written",
       R"({"id":007,"method":"ping"})"
       "\n",
       result_line("007", "{}")},
      {"initialize",
       R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})"
       "\n",
       result_line("1", kInitialize)},
      {"initialize twice",
       R"({"id":1,"method":"initialize"})"
       "\n"
       R"({"id":2,"method":"initialize"})"
       "\n",
       result_line("1", kInitialize) + result_line("2", kInitialize)},
      {"tools/list",
       R"({"id":2,"method":"tools/list"})"
       "\n",
       result_line("2", kToolsList)},
      {"escaped method",
       R"({"id":7,"method":"tools\/list"})"
       "\n",
       result_line("7", kToolsList)},
      {"tools/call", call + "\n", result_line("5", measured(call.size()))},
      // The tool has read the text, which the id's lookup passes over.
      {"tools/call with the id behind a text", text_call + "\n",
       result_line("6", measured(text_call.size()))},
      {"tools/call with an id in front of the text",
       R"({"id":1,"method":"tools/call","params":{"text":"\"id\":2"},"id":3})"
       "\n",
       result_line("1", measured(66))},
      // Its second quote closing the text, a needle starts inside it: it is still the first.
      {"tools/call with an id that starts in the text",
       R"({"method":"tools/call","params":{"text":"a \"id":7},"id":6})"
       "\n",
       result_line("7", measured(59))},
      {"tools/call without an id gets nothing",
       R"({"method":"tools/call","params":{"text":"\"id\":2 \\\"id\":3"}})"
       "\n",
       ""},
      {"no jsonrpc member",
       R"({"id":7,"method":"resources/list"})"
       "\n",
       unsupported_line("7")},
      {"no method",
       R"({"id":7})"
       "\n",
       unsupported_line("7")},
      {"number as method",
       R"({"id":7,"method":5})"
       "\n",
       unsupported_line("7")},
      {"undecodable method",
       R"({"id":7,"method":"\x70ing"})"
       "\n",
       unsupported_line("7")},
      {"letter case and blanks",
       R"({"id":1,"method":"PING"})"
       "\n"
       R"({"id":2,"method":"Ping"})"
       "\n"
       R"({"id":3,"method":" ping"})"
       "\n"
       R"({"id":4,"method":"tools/List"})"
       "\n"
       R"({"id":5,"method":""})"
       "\n",
       unsupported_line("1") + unsupported_line("2") + unsupported_line("3") +
           unsupported_line("4") + unsupported_line("5")},
      {"longer names that begin with a real one",
       R"({"id":1,"method":"pingx"})"
       "\n"
       R"({"id":2,"method":"initializes"})"
       "\n"
       R"({"id":3,"method":"tools/lists"})"
       "\n"
       R"({"id":4,"method":"tools/call/x"})"
       "\n",
       unsupported_line("1") + unsupported_line("2") + unsupported_line("3") +
           unsupported_line("4")},
      {"lines without an id get nothing",
       "\n   \n"
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n"
       R"({"id" : 1,"method":"ping"})"
       "\n"
       R"({"method":"ping","id":"open})"
       "\n"
       "not json\n" +
           ping + "\n",
       result_line("1", "{}")},
      {"not JSON but holds an id",
       R"(garbage "id":3 more)"
       "\n",
       unsupported_line("3 more")},
      {"empty id is written as null",
       R"({"id":,"method":"ping"})"
       "\n"
       R"({"id": })"
       "\n"
       R"({"method":"ping","id":)"
       "\n",
       result_line("null", "{}") + unsupported_line("null") + result_line("null", "{}")},
      {"CRLF", ping + "\r\n", result_line("1", "{}")},
      {"CR CR LF keeps one CR",
       R"({"id":1,"method":"tools/call"})"
       "\r\r\n",
       result_line("1", measured(31))},
      {"lone CR ends nothing",
       R"({"id":1,"method":"ping"})"
       "\r"
       R"({"id":2,"method":"ping"})"
       "\n",
       result_line("1", "{}")},
      {"last line without line feed", ping + "\n" + R"({"id":2,"method":"ping"})",
       result_line("1", "{}") + result_line("2", "{}")},
      // The tool reports the line's size, so a byte lost from the last line shows.
      {"last line without line feed arrives whole", R"({"id":6,"method":"tools/call"})",
       result_line("6", measured(30))},
      {"batch gets one reply",
       R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"tools/list"}])"
       "\n",
       result_line("1", "{}")},
      {"first id and method at any depth",
       R"({"params":{"id":9,"method":"ping"},"id":1,"method":"x"})"
       "\n",
       result_line("9", "{}")},
      {"invalid UTF-8 ends the run",
       ping + "\n" + "{\"id\":2,\"method\":\"ping\",\"x\":\"\xC3\x28\"}\n" + ping + "\n",
       result_line("1", "{}")},
      {"input ending inside a UTF-8 sequence",
       ping + "\n" + "{\"id\":2,\"method\":\"ping\"}\xE4\xB8", result_line("1", "{}")},
      {"empty input", "", ""},
  };
  for (const Case& c : kCases) {
    const ProcessResult result = run_process(kEchoServer, c.input);
    EXPECT_EQ(result.out, c.want) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
  }
}

TEST(MessageLoop, Transcript) {
  const auto transcript =
      frame_testing::read_transcript(FRAME_TESTDATA_DIR "/echo_session.transcript");
  const ProcessResult result = run_process(kEchoServer, transcript.input);
  EXPECT_EQ(result.out, transcript.expected_output);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(MessageLoop, ClosedOutputPipeStopsWithStatus101) {
  ProcessOptions options;
  options.close_stdout_after_lines = 0;
  const ProcessResult result = run_process(kEchoServer,
                                           R"({"id":1,"method":"ping"})"
                                           "\n",
                                           options);
  EXPECT_EQ(result.exit_status, 101);
  EXPECT_EQ(result.err, "failed printing to stdout: Broken pipe\n");
}

TEST(MessageLoop, HostClosingOutputAfterSomeRepliesStopsTheServerCleanly) {
  std::string input, all_replies;
  for (int id = 1; id <= 5000; ++id) {
    input += "{\"id\":" + std::to_string(id) + ",\"method\":\"tools/list\"}\n";
    all_replies += result_line(std::to_string(id), kToolsList);
  }
  for (const std::size_t k : {1u, 2u, 10u, 100u, 1000u}) {
    ProcessOptions options;
    options.close_stdout_after_lines = k;
    const ProcessResult result = run_process(kEchoServer, input, options);
    // What the host read is the start of the replies, byte for byte: k or more whole lines and
    // at most the beginning of the next one.
    EXPECT_EQ(all_replies.compare(0, result.out.size(), result.out), 0) << k;
    EXPECT_GE(std::count(result.out.begin(), result.out.end(), '\n'),
              static_cast<std::ptrdiff_t>(k))
        << k;
    EXPECT_EQ(result.exit_status, 101) << k;
    EXPECT_EQ(result.err, "failed printing to stdout: Broken pipe\n") << k;
  }
}

// Also through non-blocking pipes, where a full output pipe and an empty input pipe answer
// EAGAIN and the loop must wait for them instead of failing.
TEST(MessageLoop, SlowlyDrainedOutputLosesNothing) {
  std::string input, want;
  for (int id = 1; id <= 3000; ++id) {
    input += "{\"id\":" + std::to_string(id) + ",\"method\":\"tools/list\"}\n";
    want += result_line(std::to_string(id), kToolsList);
  }
  for (const bool nonblocking : {false, true}) {
    ProcessOptions options;
    options.slow_read_chunk = 4096;
    options.nonblocking_pipes = nonblocking;
    const ProcessResult result = run_process(kEchoServer, input, options);
    EXPECT_EQ(result.out, want) << "non-blocking: " << nonblocking;
    EXPECT_EQ(result.err, "") << "non-blocking: " << nonblocking;
    EXPECT_EQ(result.exit_status, 0) << "non-blocking: " << nonblocking;
  }
}

TEST(MessageLoop, ReadErrorOnInputEndsTheRunQuietly) {
  ProcessOptions options;
  options.stdin_path = "/";  // reading a directory fails with EISDIR
  const ProcessResult result = run_process(kEchoServer, "", options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

// A read that fails after part of a line has arrived: a terminal whose other side closes gives
// EIO. The part is not a request and gets no reply.
TEST(MessageLoop, ReadErrorAfterAPartialLineAnswersNothing) {
  // Close-on-exec, or the server would hold the other side open itself.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // bytes go through as they come, not held back until a line feed
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

  std::thread host([master] {
    usleep(100000);
    const std::string_view partial = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    EXPECT_EQ(write(master, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
    usleep(100000);
    close(master);
  });
  ProcessOptions options;
  options.stdin_path = terminal;
  const ProcessResult result = run_process(kEchoServer, "", options);
  host.join();
  close(slave);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(MessageLoop, MissingStandardOutputDiscardsRepliesAndGoesOn) {
  // Far more input than a pipe holds: if the loop stopped at the first reply, the rest could not
  // be written and the child would not have read it all.
  std::string input;
  for (int i = 0; i < 50000; ++i)
    input += R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
             "\n";
  ProcessOptions options;
  options.close_stdout = true;
  const ProcessResult result = run_process(kEchoServer, input, options);
  EXPECT_EQ(result.input_written, input.size());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
}

TEST(MessageLoop, MissingStandardInputEndsAtOnce) {
  ProcessOptions options;
  options.close_stdin = true;
  const ProcessResult result = run_process(kEchoServer, "", options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// From a regular file the reader's buffer grows for a line over 1 MiB, grows again for a longer
// one, and shrinks back for a short one; every line is answered.
TEST(MessageLoop, AnswersLongLinesFromAFile) {
  std::string input, want;
  int id = 1;
  for (const std::size_t pad : {std::size_t{1} << 20 | 17, std::size_t{3} << 20, std::size_t{10}}) {
    const std::string line = "{\"id\":" + std::to_string(id) +
                             ",\"method\":\"tools/call\",\"params\":{\"pad\":\"" +
                             std::string(pad, 'x') + "\"}}";
    input += line + "\n";
    want += result_line(std::to_string(id++), measured(line.size()));
  }
  const std::string path = frame_testing::scratch_path("message-loop-long-lines.jsonl");
  std::ofstream(path, std::ios::binary) << input;
  ProcessOptions options;
  options.stdin_path = path;
  const ProcessResult result = run_process(kEchoServer, "", options);
  EXPECT_TRUE(result.out == want) << result.out.size() << " bytes of " << want.size();
  EXPECT_EQ(result.exit_status, 0);
  unlink(path.c_str());
}

TEST(MessageLoop, AnswersA64MiBLine) {
  std::string line = R"({"id":1,"method":"tools/call","params":{"pad":")";
  line.append(64u << 20, 'x');
  line += "\"}}";
  const ProcessResult result = run_process(kEchoServer, line + "\n" +
                                                            R"({"id":2,"method":"ping"})"
                                                            "\n");
  EXPECT_EQ(result.out, result_line("1", measured(line.size())) + result_line("2", "{}"));
  EXPECT_EQ(result.exit_status, 0);
}

#if !FRAME_PLATFORM_MACOS
// The servers' filter lets through only their own calls on their own descriptors: anything
// else kills with SIGSYS, while an abort stays an abort.
TEST(Confinement, ForbiddenCallsKillTheProcess) {
  struct Case {
    std::string_view mode;
    int signal;
  };
  const Case kCases[] = {
    {"open", SIGSYS},
    {"write-3", SIGSYS},
    {"read-1", SIGSYS},
    {"writev-0", SIGSYS},
    {"dup-1", SIGSYS},
    {"tgkill-other", SIGSYS},
    {"exec-mapping", SIGSYS},
    {"file-mapping", SIGSYS},
    {"locked-mapping", SIGSYS},
    {"mprotect", SIGSYS},
    {"madvise", SIGSYS},
    {"kill-parent", SIGSYS},
#if defined(__x86_64__)
    {"i386-call", SIGSYS},
#endif
    {"abort", SIGABRT},
  };
  // Standard input a file, which the file mapping would map; descriptor 3 an open file, which
  // the write would reach if the filter let it.
  ProcessOptions options;
  options.stdin_path = FRAME_TESTDATA_DIR "/echo_session.transcript";
  for (const Case& c : kCases) {
    // A sanitizer's runtime takes over an abort with system calls of its own.
    if (c.signal == SIGABRT && frame_testing::sanitizer_build()) continue;
    options.arguments = {std::string(c.mode)};
    const ProcessResult result = run_process(CONFINEMENT_PROBE_PATH, "", options);
    if (result.exit_status == 77)
      GTEST_SKIP() << "this kernel (or emulator) refuses seccomp filters";
    EXPECT_EQ(result.signal, c.signal) << c.mode << ", exit status " << result.exit_status;
  }
}
#else
// The macOS source's confinement: with the descriptor limit at three, every call that would make
// a descriptor fails, and a descriptor the host leaked is gone before it could be written.
TEST(Confinement, NoDescriptorCanBeMade) {
  for (const char* mode : {"open", "socket", "pipe", "write-3"}) {
    ProcessOptions options;
    options.arguments = {mode};
    const ProcessResult result = run_process(CONFINEMENT_PROBE_PATH, "", options);
    EXPECT_EQ(result.exit_status, 3) << mode << ": the call succeeded, or the probe failed";
  }
}
#endif

// Descriptors that a host leaked without close-on-exec are closed before the confinement goes
// on: on Linux with close_range, without it as on older kernels (the /proc listing), and without
// /proc either, up to the hard limit, above the soft limit too; on macOS through /dev/fd.
TEST(Confinement, LeakedDescriptorsAreClosed) {
  if (frame_testing::sanitizer_build())
    GTEST_SKIP() << "a sanitizer's runtime makes system calls of its own around poll";
  if (frame_testing::under_emulator()) GTEST_SKIP() << "the emulator does not pass filters on";
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 8192) GTEST_SKIP() << "a hard descriptor limit below 8192";
  const rlimit raised{8192, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  const int kLeaked[] = {5, 7, 10, 251, 5000};
  for (const int fd : kLeaked) ASSERT_EQ(dup2(null, fd), fd);  // dup2 leaves close-on-exec off
  close(null);
  for (const char* variant : {"", "no-close-range", "no-listing"}) {
    if (FRAME_PLATFORM_MACOS && *variant != '\0') continue;  // close_range and /proc are Linux's
    // The probe starts with the soft limit below the last leaked descriptor.
    ProcessOptions options;
    options.arguments = {"--nofile=1024:8192", CONFINEMENT_PROBE_PATH, "descriptors", variant};
    const ProcessResult result = run_process("prlimit", "", options);
    if (result.exit_status == 77) {
      for (const int fd : kLeaked) close(fd);
      GTEST_SKIP() << "this kernel (or emulator) refuses seccomp filters";
    }
    EXPECT_EQ(result.exit_status, 0) << variant;
    EXPECT_EQ(result.out, "") << variant << ": still open";
  }
  for (const int fd : kLeaked) close(fd);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The number of the call a process is blocked in, from /proc/<pid>/syscall; -1 when it runs.
long blocked_in(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return file >> number ? number : -1;
}

// Waits until process `pid` is blocked in one of the calls `numbers`, or its state is `state`
// when there are none; false after five seconds.
bool wait_until(int pid, const std::vector<long>& numbers, char state = 0) {
  for (int tries = 0; tries < 500; ++tries) {
    const long number = numbers.empty() ? -1 : blocked_in(pid);
    if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) return true;
    if (state != 0) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t close = line.rfind(')');
      if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == state)
        return true;
    }
    usleep(10000);
  }
  return false;
}

// A stop and continue (job control, a debugger, a cgroup freeze and thaw) while the server waits
// on a non-blocking pipe: the kernel resumes the wait and the server goes on as if nothing
// happened, both while it waits for input and while it waits to write a long reply.
TEST(Confinement, StopAndContinueLoseNothing) {
  if (frame_testing::under_emulator()) GTEST_SKIP() << "the emulator does not pass filters on";
#if FRAME_PLATFORM_MACOS
  // select, which the C library may make as pselect6.
  const std::vector<long> kWaitCalls = {SYS_select, SYS_pselect6};
#elif defined(__x86_64__)
  const std::vector<long> kWaitCalls = {SYS_poll};
#else
  const std::vector<long> kWaitCalls = {SYS_ppoll};
#endif
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // An id of 4 MiB comes back in the reply, far more than the output pipe holds.
  const std::string long_id = "\"" + std::string(4u << 20, 'i') + "\"";
  const std::string long_reply_request = "{\"id\":" + long_id + ",\"method\":\"ping\"}";
  struct Case {
    std::string_view name;
    std::string before_stop;  // sent, and not read, before the stop
    std::string want;
  };
  const Case kCases[] = {
      {"waiting for input", "", result_line("1", "{}")},
      {"writing a long reply", long_reply_request + "\n",
       result_line(long_id, "{}") + result_line("1", "{}")},
  };
  for (const Case& c : kCases) {
    int in_pipe[2], out_pipe[2];
    ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    fcntl(in_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
    const int pid = frame_testing::spawn_child(
        {kEchoServer}, frame_testing::ChildFd::descriptor(in_pipe[0]),
        frame_testing::ChildFd::descriptor(out_pipe[1]), frame_testing::ChildFd());
    close(in_pipe[0]);
    close(out_pipe[1]);
    std::thread feeder([&] { frame_testing::write_all(in_pipe[1], c.before_stop); });
    EXPECT_TRUE(wait_until(pid, kWaitCalls)) << c.name << ": never waited";
    kill(pid, SIGSTOP);
    EXPECT_TRUE(wait_until(pid, {}, 'T')) << c.name << ": never stopped";
    kill(pid, SIGCONT);
    std::string out;
    std::thread reader([&] {
      char chunk[65536];
      ssize_t n;
      while ((n = read(out_pipe[0], chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<std::size_t>(n));
    });
    feeder.join();
    usleep(100000);  // the continued server is back in its wait before the next request
    frame_testing::write_all(in_pipe[1], ping + "\n");
    close(in_pipe[1]);
    reader.join();
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.name << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(out.size(), c.want.size()) << c.name;
    EXPECT_TRUE(out == c.want) << c.name;
  }
}

}  // namespace
}  // namespace frame
