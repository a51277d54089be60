/*
 * Joins reply pieces and compares whole lines, with a bare and a quoted id to show that an id is
 * carried over unchanged.
 */
#include "frame/reply_line.h"

#include <gtest/gtest.h>

#include <string>

namespace frame {
namespace {

TEST(ReplyLine, ResultAndUnsupportedMethodLines) {
  const std::string ping = join_reply(result_reply_pieces("7", "{}"));
  EXPECT_EQ(ping, "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n");
  // 22 + 1 + 10 + 2 + 2 bytes, piece by piece.
  EXPECT_EQ(ping.size(), 37u);
  EXPECT_EQ(join_reply(result_reply_pieces(R"("a-1")", "{}")),
            "{\"jsonrpc\":\"2.0\",\"id\":\"a-1\",\"result\":{}}\n");
  EXPECT_EQ(
      join_reply(unsupported_method_reply_pieces("7")),
      "{\"jsonrpc\":\"2.0\",\"id\":7,\"error\":{\"code\":-32601,\"message\":\"不支持的方法\"}}\n");
}

}  // namespace
}  // namespace frame
