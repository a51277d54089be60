// The `build_sprint` tool, the only tool of learning-pacer.
#ifndef LEARNING_PACER_SPRINT_TOOL_H_
#define LEARNING_PACER_SPRINT_TOOL_H_

#include <string>
#include <string_view>

namespace learning_pacer {

// Handles one `tools/call` request line as `build_sprint`, whatever tool it names. Returns the
// tool success result holding the sprint plan, or kOutOfRangeResult when a check fails.
std::string call_tool(std::string_view request_line);

}  // namespace learning_pacer

#endif  // LEARNING_PACER_SPRINT_TOOL_H_
