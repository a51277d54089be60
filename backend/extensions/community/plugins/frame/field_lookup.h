// Field lookup by text search over a request line. No JSON tree is built: the value behind the
// first `"key":` anywhere in the line is taken, whatever object it stands in.
#ifndef FRAME_FIELD_LOOKUP_H_
#define FRAME_FIELD_LOOKUP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frame {

// Finds the value behind the first `"key":` anywhere in `line`, whatever its depth, skipping
// white space after the colon. A quoted value is returned with its quotes and escapes as written;
// a bare value reaches to the first `,` or `}` (or the end of the line) and is trimmed.
// Returns a view into `line`, possibly empty, or nullopt when the key is absent or its string
// value never closes.
std::optional<std::string_view> raw_field(std::string_view line, std::string_view key);

// Returns the decoded text of the JSON string behind the first `"key":` in `line`, or nullopt
// when the key is absent, its value is not a string, or an escape in it cannot be decoded.
std::optional<std::string> string_field(std::string_view line, std::string_view key);

// Returns the unsigned decimal integer behind the first `"key":` in `line` (an optional `+` and
// digits, leading zeros allowed), or nullopt when it is anything else or exceeds 64 bits.
std::optional<std::uint64_t> integer_field(std::string_view line, std::string_view key);

// The decoding of a JSON string's content (without its quotes) behind string_field, or nullopt on
// a bad escape. The first form copies 16 bytes at a time where the processor has SSE2, the plain
// form goes escape by escape; the tests hold both to the same results.
namespace lookup_detail {
std::optional<std::string> decode_string_content(std::string_view content);
std::optional<std::string> decode_string_content_plain(std::string_view content);
}  // namespace lookup_detail

}  // namespace frame

#endif  // FRAME_FIELD_LOOKUP_H_
