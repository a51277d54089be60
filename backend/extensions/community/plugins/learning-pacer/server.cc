// learning-pacer: the study sprint server. Its entry runs the frame's loop with the server's
// fixed texts and the `build_sprint` handler.
#include <string_view>

#include "frame/message_loop.h"
#include "frame/release_version.h"
#include "frame/server_texts.h"
#include "learning-pacer/sprint_request.h"
#include "learning-pacer/sprint_tool.h"

namespace {

// Binds two constant response texts and the tool handler into one profile that `main` passes to
// the loop. The schema is hand-written JSON, so the static assertions read its limits back and
// compare them with the constants `check_sprint_request` uses: a limit changed on one side alone
// stops the build.
constexpr frame::InitializeResult kInitialize{"learning-pacer", frame::kReleaseVersion};

// The property names are the keys `read_sprint_request` looks up, so rename them in both places.
// `weak_points` is required here, yet the check takes a missing one as empty.
constexpr std::string_view kToolsListResult =
    R"({"tools":[{"name":"build_sprint","description":"根据时间与掌握度生成确定性的学习冲刺骨架。","inputSchema":{"type":"object","properties":{"topic":{"type":"string","maxLength":200},"days":{"type":"integer","minimum":1,"maximum":30},"daily_minutes":{"type":"integer","minimum":15,"maximum":480},"confidence":{"type":"integer","minimum":1,"maximum":5},"weak_points":{"type":"string","maxLength":2000}},"required":["topic","days","daily_minutes","confidence","weak_points"],"additionalProperties":false}}]})";

// The schema states the ranges the tool enforces.
constexpr bool states_range(std::string_view property, learning_pacer::Range range) {
  // Both ends are inclusive on both sides: `days` must state 1 and 30, so raising `kDays.high`
  // alone to 60 makes this false.
  return frame::schema_number(kToolsListResult, property, "minimum") == range.low &&
         frame::schema_number(kToolsListResult, property, "maximum") == range.high;
}
// Only the upper limit is compared; the schema states no minimum length, while the check also
// refuses an empty topic.
static_assert(frame::schema_number(kToolsListResult, "topic", "maxLength") ==
              learning_pacer::kMaxTopicCharacters);
static_assert(frame::schema_number(kToolsListResult, "weak_points", "maxLength") ==
              learning_pacer::kMaxWeakPointsCharacters);
static_assert(states_range("days", learning_pacer::kDays) &&
              states_range("daily_minutes", learning_pacer::kDailyMinutes) &&
              states_range("confidence", learning_pacer::kConfidence));

constexpr frame::ServerProfile kProfile{kInitialize.result(), kToolsListResult,
                                        learning_pacer::call_tool};

}  // namespace

// The loop's return value becomes the exit status, which the session test expects to be 0.
int main() { return frame::run_server(kProfile); }
