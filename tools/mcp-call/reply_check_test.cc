/*
 * Runs a table of JSON texts through `classify_reply`, each parsed and judged as if the reply to
 * id 2 were awaited.
 */
#include "reply_check.h"

#include <gtest/gtest.h>

#include <string_view>

namespace mcp_call {
namespace {

TEST(ReplyCheck, TellsEachKindOfMessage) {
  struct Case {
    std::string_view message;
    ReplyKind want;
  };
  // Rows follow the order of the checks in `classify_reply`, and some meet two of them to pin
  // which wins: an error beside a result is kErrorReply, but an error under a null id is kOtherId.
  // The ids "2" and 2.5 must not match the integer 2. The last row has no `jsonrpc` member, which
  // the function does not look at.
  const Case kCases[] = {
      {R"([1,2])", ReplyKind::kNotAnObject},
      {R"("text")", ReplyKind::kNotAnObject},
      {R"({"jsonrpc":"2.0","method":"notifications/message","params":{}})",
       ReplyKind::kNotification},
      {R"({"jsonrpc":"2.0","id":"s1","method":"ping"})", ReplyKind::kServerRequest},
      // A request of the server's with the id being waited for is still its own request.
      {R"({"jsonrpc":"2.0","id":2,"method":"roots/list"})", ReplyKind::kServerRequest},
      {R"({"jsonrpc":"2.0","result":{}})", ReplyKind::kNoId},
      {R"({"jsonrpc":"2.0","id":3,"result":{}})", ReplyKind::kOtherId},
      {R"({"jsonrpc":"2.0","id":"2","result":{}})", ReplyKind::kOtherId},
      {R"({"jsonrpc":"2.0","id":2.5,"result":{}})", ReplyKind::kOtherId},
      {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700}})", ReplyKind::kOtherId},
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"no"}})",
       ReplyKind::kErrorReply},
      {R"({"jsonrpc":"2.0","id":2,"error":{},"result":{}})", ReplyKind::kErrorReply},
      {R"({"jsonrpc":"2.0","id":2})", ReplyKind::kNoResult},
      {R"({"jsonrpc":"2.0","id":2,"result":[]})", ReplyKind::kNoResult},
      {R"({"jsonrpc":"2.0","id":2,"result":{}})", ReplyKind::kAnswer},
      {R"({"id":2,"result":{"content":[]}})", ReplyKind::kAnswer},
  };
  for (const Case& c : kCases) {
    // The message text is printed on failure to tell which row it was.
    EXPECT_EQ(classify_reply(nlohmann::ordered_json::parse(c.message), 2), c.want) << c.message;
  }
}

}  // namespace
}  // namespace mcp_call
