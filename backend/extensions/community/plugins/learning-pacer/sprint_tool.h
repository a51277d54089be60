// The `build_sprint` tool, the only tool of learning-pacer.
#ifndef LEARNING_PACER_SPRINT_TOOL_H_
#define LEARNING_PACER_SPRINT_TOOL_H_

#include <string>
#include <string_view>

#include "frame/tool_results.h"

namespace learning_pacer {

// The one tool error result of build_sprint, for every call whose arguments are not accepted.
inline constexpr frame::ToolError kOutOfRange{"规划参数超出允许范围"};
inline constexpr std::string_view kOutOfRangeResult = kOutOfRange.result();

// Handles one `tools/call` request line as `build_sprint`, whatever tool it names. Returns the
// tool success result holding the sprint plan, or kOutOfRangeResult when a check fails.
[[nodiscard]] std::string call_tool(std::string_view request_line);

}  // namespace learning_pacer

#endif  // LEARNING_PACER_SPRINT_TOOL_H_
