/*
 * Sorts a message by its members, the first match deciding, so a `method` outranks any id, error
 * or result.
 */
#include "reply_check.h"

namespace mcp_call {

ReplyKind classify_reply(const nlohmann::ordered_json& message, int id) {
  if (!message.is_object()) return ReplyKind::kNotAnObject;
  if (message.contains("method"))
    return message.contains("id") ? ReplyKind::kServerRequest : ReplyKind::kNotification;
  if (!message.contains("id")) return ReplyKind::kNoId;
  if (message["id"] != nlohmann::ordered_json(id)) return ReplyKind::kOtherId;
  if (message.contains("error")) return ReplyKind::kErrorReply;
  // `[]` on a const object requires the key to exist, so `contains` must come first.
  if (!message.contains("result") || !message["result"].is_object()) return ReplyKind::kNoResult;
  return ReplyKind::kAnswer;
}

}  // namespace mcp_call
