// The reply line templates.
#include "frame/reply_line.h"

namespace frame {
namespace {

constexpr std::string_view kResultReplyHead = R"({"jsonrpc":"2.0","id":)";
constexpr std::string_view kResultReplyMiddle = R"(,"result":)";
constexpr std::string_view kResultReplyTail = "}\n";
constexpr std::string_view kUnsupportedMethodTail =
    R"(,"error":{"code":-32601,"message":"不支持的方法"}})"
    "\n";

}  // namespace

// The id goes in exactly as given, quotes included, and the result unescaped, so both must already
// be JSON. The pieces are views: the caller keeps both texts alive until the line is written.
ReplyPieces result_reply_pieces(std::string_view raw_id, std::string_view result) {
  return {{kResultReplyHead, raw_id, kResultReplyMiddle, result, kResultReplyTail}, 5};
}

// Fills three of the five slots; count keeps join_reply off the rest.
ReplyPieces unsupported_method_reply_pieces(std::string_view raw_id) {
  return {{kResultReplyHead, raw_id, kUnsupportedMethodTail}, 3};
}

std::string join_reply(const ReplyPieces& pieces) {
  std::string line;
  for (std::size_t k = 0; k < pieces.count; ++k) line.append(pieces.pieces[k]);
  return line;
}

}  // namespace frame
