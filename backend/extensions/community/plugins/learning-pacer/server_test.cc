// learning-pacer as a host sees it: the real binary behind pipes, compared byte for byte.
#include <gtest/gtest.h>

#include "frame/testing/process_harness.h"

namespace learning_pacer {
namespace {

TEST(LearningPacerServer, Session) {
  const auto transcript =
      frame_testing::read_transcript(LEARNING_PACER_TESTDATA_DIR "/session.transcript");
  const frame_testing::ProcessResult result =
      frame_testing::run_process(LEARNING_PACER_PATH, transcript.input);
  EXPECT_EQ(result.out, transcript.expected_output);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace learning_pacer
