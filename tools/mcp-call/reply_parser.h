// Parsing a reply line of the server within the exchange's deadline and to a bounded depth.
#ifndef MCP_CALL_REPLY_PARSER_H_
#define MCP_CALL_REPLY_PARSER_H_

#include <nlohmann/json.hpp>
#include <string_view>

#include "server_process.h"

namespace mcp_call {

// Replies nested deeper than this (the line's outermost object counting as one) are not
// understood; the limit keeps the reply's tree, whose copies and destruction recurse, from
// exhausting the stack.
inline constexpr int kMostReplyDepth = 100;

enum class ParseOutcome { kParsed, kNotJson, kTooDeep, kTimedOut };

// Parses `line` into `reply`. Returns kParsed, kNotJson for a line that is not one JSON value,
// kTooDeep for one nested more than kMostReplyDepth deep, or kTimedOut when `deadline` passes
// before the parse ends (then `reply` holds nothing of the line).
ParseOutcome parse_reply(std::string_view line, Clock::time_point deadline,
                         nlohmann::ordered_json& reply);

}  // namespace mcp_call

#endif  // MCP_CALL_REPLY_PARSER_H_
