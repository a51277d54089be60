// learning-pacer: the study sprint server. Its entry runs the frame's loop with the server's
// fixed texts and the `build_sprint` handler.
#include <string_view>

#include "frame/message_loop.h"
#include "learning-pacer/sprint_tool.h"

namespace {

constexpr std::string_view kInitializeResult =
    R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"learning-pacer","version":"1.0.0"}})";

constexpr std::string_view kToolsListResult =
    R"({"tools":[{"name":"build_sprint","description":"根据时间与掌握度生成确定性的学习冲刺骨架。","inputSchema":{"type":"object","properties":{"topic":{"type":"string","maxLength":200},"days":{"type":"integer","minimum":1,"maximum":30},"daily_minutes":{"type":"integer","minimum":15,"maximum":480},"confidence":{"type":"integer","minimum":1,"maximum":5},"weak_points":{"type":"string","maxLength":2000}},"required":["topic","days","daily_minutes","confidence","weak_points"],"additionalProperties":false}}]})";

constexpr frame::ServerProfile kProfile{kInitializeResult, kToolsListResult,
                                        learning_pacer::call_tool};

}  // namespace

int main() { return frame::run_server(kProfile); }
