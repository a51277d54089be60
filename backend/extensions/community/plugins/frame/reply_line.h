// The reply lines the loop writes around a result, for the loop: a result reply and the
// unsupported-method error reply, as the pieces that make them, so that a long id or result goes
// out without being copied into a line.
#ifndef FRAME_REPLY_LINE_H_
#define FRAME_REPLY_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace frame {

// The most pieces a reply line is made of, and the most the platform layer writes as one line.
inline constexpr std::size_t kMostReplyPieces = 5;

// A reply line as the pieces that make it, in order: fixed template text and views into the
// request line and the result. Written one after another they are the line, line feed included.
struct ReplyPieces {
  std::string_view pieces[kMostReplyPieces];
  std::size_t count = 0;
};

// Returns the pieces of the result reply line for `raw_id` and `result`.
[[nodiscard]] ReplyPieces result_reply_pieces(std::string_view raw_id, std::string_view result);

// Returns the pieces of the unsupported-method error reply line for `raw_id`.
[[nodiscard]] ReplyPieces unsupported_method_reply_pieces(std::string_view raw_id);

// Returns the reply line that `pieces` make.
[[nodiscard]] std::string join_reply(const ReplyPieces& pieces);

}  // namespace frame

#endif  // FRAME_REPLY_LINE_H_
