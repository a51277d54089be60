// prose-auditor as a host sees it: the real binary behind pipes, compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "markdown_tools.h"
#include "process_harness.h"

namespace prose_auditor {
namespace {

constexpr char kServer[] = PROSE_AUDITOR_PATH;

TEST(ProseAuditorServer, Session) {
  const auto transcript = frame_testing::read_transcript(PROSE_AUDITOR_TESTDATA_DIR "/session.transcript");
  const frame_testing::ProcessResult result = frame_testing::run_process(kServer, transcript.input);
  EXPECT_EQ(result.out, transcript.expected_output);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(ProseAuditorServer, OverLongTextGetsTheLimitError) {
  const std::string request = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"inspect_markdown","arguments":{"text":")" +
                              std::string(100001, 'a') + "\"}}}\n";
  const frame_testing::ProcessResult result = frame_testing::run_process(kServer, request);
  EXPECT_EQ(result.out, R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"文本超过 100000 个字符"}],"isError":true}})" "\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(ProseAuditorServer, A256MiBRequestLineIsRefusedAndTheNextOneAnswered) {
  std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"inspect_markdown","arguments":{"text":")";
  input.append(256u << 20, 'a');
  input += "\"}}}\n" R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n";
  const frame_testing::ProcessResult result = frame_testing::run_process(kServer, input);
  EXPECT_EQ(result.out, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"文本超过 100000 个字符"}],"isError":true}})" "\n"
                        R"({"jsonrpc":"2.0","id":2,"result":{}})" "\n");
  EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace prose_auditor
