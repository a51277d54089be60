// What a parsed message of the server is to the exchange that waits for the reply carrying one
// id: a pure function of the message and the id, so that the JSON-RPC rules are in one place.
#ifndef MCP_CALL_REPLY_CHECK_H_
#define MCP_CALL_REPLY_CHECK_H_

#include <nlohmann/json.hpp>

namespace mcp_call {

enum class ReplyKind {
  kNotAnObject,    // not a JSON object
  kNotification,   // a method without an id: passed over
  kServerRequest,  // a method with an id: the server asks something of its own (ping, roots)
  kNoId,           // neither a method nor an id
  kOtherId,        // a reply for another id
  kErrorReply,     // the reply, a JSON-RPC error
  kNoResult,       // the reply, with neither an error nor a result object
  kAnswer,         // the reply, with its result object
};

// Tells what `message` is to an exchange waiting for the reply to `id`.
ReplyKind classify_reply(const nlohmann::ordered_json& message, int id);

}  // namespace mcp_call

#endif  // MCP_CALL_REPLY_CHECK_H_
