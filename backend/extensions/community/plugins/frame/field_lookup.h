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

// A text read within a bound. `Walked` is what a caller's walk over the text's escaped form
// gives; `characters` counts Unicode scalar values.
template <typename Walked>
struct BoundedText {
  TextState state = TextState::kMissing;
  std::optional<Walked> walked;  // with kText: what the walk gave, when the walk took the text
  std::string decoded;           // with kText: the text, when the walk left it to decoding
  std::size_t characters = 0;    // with kText: the text's characters
};

// Reads the JSON string behind the first `"key":` in `line` as a text of at most
// `max_characters` Unicode scalar values. `walk` is tried first on its escaped form, where it
// stands in the line: it is given what follows the opening quote, no more of it than a text
// within the bound may take escaped (six bytes a character) with its closing quote, and returns
// nullopt to leave the text to decoding, or a `Walked` holding `decodes` (whether every escape
// decodes) and `characters`. A text the walk leaves is decoded when its escaped length allows it
// to be within the bound; a longer one is only checked for escapes that do not decode, which
// tell a text too long from an unusable one, and is never copied.
template <typename Walked, typename Walk>
[[nodiscard]] BoundedText<Walked> read_bounded_text(std::string_view line, std::string_view key,
                                                    std::size_t max_characters, Walk walk);

// The same without a walk: the text decoded.
struct NotWalked {
  bool decodes;
  std::size_t characters;
};
[[nodiscard]] BoundedText<NotWalked> read_bounded_text(std::string_view line, std::string_view key,
                                                       std::size_t max_characters);

// Returns the unsigned decimal integer behind the first `"key":` in `line` (an optional `+` and
// digits, leading zeros allowed), or nullopt when it is anything else or exceeds 64 bits.
[[nodiscard]] std::optional<std::uint64_t> integer_field(std::string_view line,
                                                         std::string_view key);

}  // namespace frame

// Implementation details of read_bounded_text.

namespace frame::internal {

// What follows the opening quote of the string behind the first `"key":` in `line`, to the end of
// the line, with kText; or why there is none (kMissing, kNotAString).
struct OpenedString {
  TextState state;
  std::string_view rest;
};
OpenedString open_string(std::string_view line, std::string_view key);

// The longest escaped form of a text of `characters` Unicode scalar values: six bytes each, as
// `\uXXXX` (surrogates are never decoded), so a longer one always decodes to more.
constexpr std::size_t longest_escaped_size(std::size_t characters) { return 6 * characters; }

// The string whose content `rest` starts (as OpenedString gives it) read within the bound, decoded.
struct DecodedText {
  TextState state;
  std::string text;
  std::size_t characters;
};
DecodedText decode_bounded(std::string_view rest, std::size_t max_characters);

}  // namespace frame::internal

namespace frame {

template <typename Walked, typename Walk>
BoundedText<Walked> read_bounded_text(std::string_view line, std::string_view key,
                                      std::size_t max_characters, Walk walk) {
  BoundedText<Walked> text;
  const internal::OpenedString opened = internal::open_string(line, key);
  if (opened.state != TextState::kText) {
    text.state = opened.state;
    return text;
  }
  if (std::optional<Walked> walked =
          walk(opened.rest.substr(0, internal::longest_escaped_size(max_characters) + 1))) {
    text.state = !walked->decodes                      ? TextState::kUndecodable
                 : walked->characters > max_characters ? TextState::kTooLong
                                                       : TextState::kText;
    text.characters = walked->characters;
    text.walked = std::move(walked);
    return text;
  }
  internal::DecodedText decoded = internal::decode_bounded(opened.rest, max_characters);
  text.state = decoded.state;
  text.decoded = std::move(decoded.text);
  text.characters = decoded.characters;
  return text;
}

}  // namespace frame

#endif  // FRAME_FIELD_LOOKUP_H_
