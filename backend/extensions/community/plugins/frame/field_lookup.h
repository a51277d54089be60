// Field lookup by text search over a request line. No JSON tree is built: the value behind the
// first `"key":` anywhere in the line is taken, whatever object it stands in.
#ifndef FRAME_FIELD_LOOKUP_H_
#define FRAME_FIELD_LOOKUP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Decodes the content of a JSON string, what stands between its quotes; nullopt when an escape in
// it cannot be decoded.
[[nodiscard]] std::optional<std::string> decode_string_content(std::string_view content);

// What reading a bounded text found under its key.
enum class TextState {
  kMissing,      // no `"key":` in the line
  kNotAString,   // a value that is no string, or a string that never closes
  kUndecodable,  // a string with an escape that cannot be decoded
  kTooLong,      // a string that decodes to more characters than the bound
  kText,         // a string within the bound
};

// What a bounded read found: its state, and with kText the text's characters (Unicode scalar
// values; 0 in every other state).
struct TextRead {
  TextState state = TextState::kMissing;
  std::size_t characters = 0;
};

// A walk over a text's escaped form, where it stands in the line. It is given what follows the
// opening quote, no more of it than a text within the bound may take escaped (six bytes a
// character) with its closing quote, and returns the text's characters when it took the text,
// keeping what it found of it, or nullopt to leave the text to decoding. A walk takes only a
// text whose escapes all decode.
using EscapedWalk = std::function<std::optional<std::size_t>(std::string_view escaped)>;

// What becomes of a text within the bound that the walk left to decoding: it is handed over
// decoded.
using DecodedText = std::function<void(std::string&& text)>;

// Reads the JSON string behind the first `"key":` in `line` as a text of at most
// `max_characters` Unicode scalar values, taken by `walk` or, where the walk leaves it, handed to
// `take` decoded; of the two, no more than one has the text, and `take` only one within the
// bound. A text the walk leaves is decoded only when its escaped length allows it to be within
// the bound; a longer one is only checked for escapes that do not decode, which tell a text too
// long from an unusable one, and is never copied.
TextRead read_bounded_text(std::string_view line, std::string_view key, std::size_t max_characters,
                           const EscapedWalk& walk, const DecodedText& take);

// The same without a walk: `text` holds the decoded text with kText, and is empty otherwise.
struct BoundedText {
  TextState state = TextState::kMissing;
  std::string text;
  std::size_t characters = 0;
};
[[nodiscard]] BoundedText read_bounded_text(std::string_view line, std::string_view key,
                                            std::size_t max_characters);

// Returns the unsigned decimal integer behind the first `"key":` in `line` (an optional `+` and
// digits, leading zeros allowed), or nullopt when it is anything else or exceeds 64 bits.
[[nodiscard]] std::optional<std::uint64_t> integer_field(std::string_view line,
                                                         std::string_view key);

}  // namespace frame

#endif  // FRAME_FIELD_LOOKUP_H_
