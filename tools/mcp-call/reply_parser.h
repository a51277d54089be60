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
// before the parse ends (then `reply` holds nothing of the line, and what was built of it is
// left to the exit).
ParseOutcome parse_reply(std::string_view line, Clock::time_point deadline,
                         nlohmann::ordered_json& reply);

// Returns a tree that is never freed: the system takes its memory back when mcp-call exits.
// Freeing a reply of millions of values takes time in proportion to it, which a call that has
// run out of time must not spend before it ends.
nlohmann::ordered_json& tree_left_to_the_exit();

}  // namespace mcp_call

#endif  // MCP_CALL_REPLY_PARSER_H_
