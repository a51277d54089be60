// The texts that go back to the host: JSON string quoting, the tool success envelope and the two
// reply lines. Everything is filled into fixed templates; there is no JSON writer.
#ifndef FRAME_REPLY_H_
#define FRAME_REPLY_H_

#include <string>
#include <string_view>

namespace frame {

// Returns `text` as a JSON string literal, quotes included. Only the tab, line feed, carriage
// return, quote and backslash get short escapes; the other characters of U+0000..U+001F and
// U+007F..U+009F are written as `\u00xx`; everything else passes unchanged.
std::string json_quote(std::string_view text);

// Returns the result of a successful tool call: `structured_json` once quoted as the text
// content and once as it is as the structured content.
std::string tool_success(std::string_view structured_json);

// Returns the result reply line for `raw_id` and `result`, line feed included.
std::string result_reply(std::string_view raw_id, std::string_view result);

// Appends the result reply line for `raw_id` and `result`, line feed included, to `out`.
void append_result_reply(std::string& out, std::string_view raw_id, std::string_view result);

// Returns the unsupported-method error reply line for `raw_id`, line feed included.
std::string unsupported_method_reply(std::string_view raw_id);

// Appends the unsupported-method error reply line for `raw_id`, line feed included, to `out`.
void append_unsupported_method_reply(std::string& out, std::string_view raw_id);

}  // namespace frame

#endif  // FRAME_REPLY_H_
