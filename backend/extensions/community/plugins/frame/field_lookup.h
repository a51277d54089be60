// Field lookup by text search over a request line. No JSON tree is built: the value behind the
// first `"key":` anywhere in the line is taken, whatever object it stands in.
#ifndef FRAME_FIELD_LOOKUP_H_
#define FRAME_FIELD_LOOKUP_H_

#include <cstddef>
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
[[nodiscard]] std::optional<std::string_view> raw_field(std::string_view line,
                                                        std::string_view key);

// Returns the decoded text of the JSON string behind the first `"key":` in `line`, or nullopt
// when the key is absent, its value is not a string, or an escape in it cannot be decoded.
[[nodiscard]] std::optional<std::string> string_field(std::string_view line, std::string_view key);

// Returns the content of the JSON string behind the first `"key":` in `line`: what stands between
// its quotes, escapes as written. Returns nullopt when the key is absent or its value is no string.
[[nodiscard]] std::optional<std::string_view> string_content(std::string_view line,
                                                             std::string_view key);

// Returns what follows the opening quote of the JSON string behind the first `"key":` in `line`,
// up to the end of the line, for a reader that finds the closing quote itself: string_content
// gives the start of it, up to the first quote that no backslash escapes, when there is one.
// Returns nullopt when the key is absent or its value does not start as a string.
[[nodiscard]] std::optional<std::string_view> string_start(std::string_view line,
                                                           std::string_view key);

// Returns the content of the string whose opening quote `rest` follows, as string_start gives
// it: up to the first quote that no backslash escapes, as string_content finds it. Returns
// nullopt when there is no such quote.
[[nodiscard]] std::optional<std::string_view> content_behind_quote(std::string_view rest);

// Whether every escape of string content, as string_content gives it, decodes; nothing decoded
// is kept.
[[nodiscard]] bool escapes_decode(std::string_view content);

// Decodes the content of a JSON string as string_content gives it; nullopt when an escape in it
// cannot be decoded.
[[nodiscard]] std::optional<std::string> decode_string_content(std::string_view content);

// Whether string content of `escaped_size` bytes can decode to at most `max_characters` Unicode
// scalar values. The longest escaped form of one character is `\uXXXX`, six bytes (surrogates are
// never decoded), so content longer than six bytes a character always decodes to more.
[[nodiscard]] constexpr bool may_decode_within(std::size_t escaped_size,
                                               std::size_t max_characters) {
  return escaped_size / 6 < max_characters ||
         (escaped_size / 6 == max_characters && escaped_size % 6 == 0);
}

// A string field read for a use that takes at most a known number of characters.
struct BoundedString {
  // The decoded text, or nullopt when string_field would give none or the text is too long.
  std::optional<std::string> text;
  // Whether the value is a string that decodes, to more than the bound's characters.
  bool too_long = false;
  // The Unicode scalar values of `text` (counted on the way, so callers need not count again).
  std::size_t characters = 0;
};

// Reads the string behind the first `"key":` in `line` as string_field does, but holds it to
// `max_characters` Unicode scalar values: a longer text is reported as too long, and one whose
// escaped form is longer than six bytes a character is only checked for bad escapes, never
// decoded, so a huge value costs no copy of itself.
[[nodiscard]] BoundedString bounded_string_field(std::string_view line, std::string_view key,
                                                 std::size_t max_characters);

// Returns the unsigned decimal integer behind the first `"key":` in `line` (an optional `+` and
// digits, leading zeros allowed), or nullopt when it is anything else or exceeds 64 bits.
[[nodiscard]] std::optional<std::uint64_t> integer_field(std::string_view line,
                                                         std::string_view key);

}  // namespace frame

#endif  // FRAME_FIELD_LOOKUP_H_
