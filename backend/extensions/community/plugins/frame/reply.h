// The texts that go back to the host: JSON string quoting, the tool success envelope and the two
// reply lines. Everything is filled into fixed templates; there is no JSON writer. Nothing here
// writes: the loop hands a reply's pieces to the platform layer, which writes them as one line.
#ifndef FRAME_REPLY_H_
#define FRAME_REPLY_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace frame {

// Returns `text` as a JSON string literal, quotes included. Only the tab, line feed, carriage
// return, quote and backslash get short escapes; the other characters of U+0000..U+001F and
// U+007F..U+009F are written as `\u00xx`; everything else passes unchanged.
[[nodiscard]] std::string json_quote(std::string_view text);

// Returns the result of a successful tool call: `structured_json` once quoted as the text
// content and once as it is as the structured content.
[[nodiscard]] std::string tool_success(std::string_view structured_json);

// A reply line as the pieces that make it, in order: fixed template text and views into the
// request line and the result. Written one after another they are the line, line feed included,
// so a long id or result goes out without being copied.
struct ReplyPieces {
  std::string_view pieces[5];
  std::size_t count = 0;
};

// Returns the pieces of the result reply line for `raw_id` and `result`.
[[nodiscard]] ReplyPieces result_reply_pieces(std::string_view raw_id, std::string_view result);

// Returns the pieces of the unsupported-method error reply line for `raw_id`.
[[nodiscard]] ReplyPieces unsupported_method_reply_pieces(std::string_view raw_id);

// Returns the reply line that `pieces` make.
[[nodiscard]] std::string join_reply(const ReplyPieces& pieces);

}  // namespace frame

#endif  // FRAME_REPLY_H_
