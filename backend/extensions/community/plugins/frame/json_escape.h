// The escapes of JSON strings, written once as a list of (byte, escape letter) pairs, from which
// both directions are derived: the decoder's table that every reader of string content uses (the
// field lookups, their bounded read, the tools' walks over escaped text), and the encoder's table
// behind json_quote and the template pieces.
#ifndef FRAME_JSON_ESCAPE_H_
#define FRAME_JSON_ESCAPE_H_

#include <array>
#include <optional>
#include <string_view>

namespace frame {

// Each byte that has a short escape of its own, and the letter that stands for it after a
// backslash. `quoted` says whether json_quote writes the byte so; it writes the other control
// characters (and `\b`, `\f`) as `\u00xx`, and the solidus as it is.
struct ShortEscape {
  char byte;
  char letter;
  bool quoted;
};
inline constexpr ShortEscape kShortEscapes[] = {
    {'"', '"', true},   {'\\', '\\', true}, {'/', '/', false}, {'\b', 'b', false},
    {'\f', 'f', false}, {'\n', 'n', true},  {'\r', 'r', true}, {'\t', 't', true},
};

// The byte each short escape's letter stands for, 0 for any other letter. No short escape stands
// for the zero byte, so 0 is free to mean none.
inline constexpr std::array<char, 256> kShortEscapeBytes = [] {
  std::array<char, 256> table{};
  for (const ShortEscape& escape : kShortEscapes)
    table[static_cast<unsigned char>(escape.letter)] = escape.byte;
  return table;
}();

// Returns the byte that the escape `\letter` stands for (`\n` a line feed), or nullopt for `u`,
// whose hexadecimal digits follow, and for every letter that starts no escape.
constexpr std::optional<char> short_escape_byte(char letter) {
  const char byte = kShortEscapeBytes[static_cast<unsigned char>(letter)];
  if (byte == 0) return std::nullopt;
  return byte;
}

// What json_quote does with each byte: 0 passes it unchanged, 'u' writes it as `\u00xx` (the
// control characters U+0000..U+001F and DEL without a short escape json_quote uses), 'c' marks
// 0xC2, which starts U+0080..U+009F (the C1 controls, written as `\u00xx` too) or another
// character, and any other value is the letter of the short escape it is written with.
inline constexpr std::array<char, 256> kQuoteEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table[0x7F] = 'u';
  for (const ShortEscape& escape : kShortEscapes) {
    if (escape.quoted) table[static_cast<unsigned char>(escape.byte)] = escape.letter;
  }
  table[0xC2] = 'c';
  return table;
}();

// Whether json_quote may write `byte` other than as it is: the bytes of kQuoteEscapes that are
// not 0. Written out for the word tricks that look at eight bytes at once, and held to the table
// below.
constexpr bool may_need_quote_escape(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\' || byte == 0x7F || byte == 0xC2;
}
static_assert([] {
  for (int byte = 0; byte < 256; ++byte) {
    if (may_need_quote_escape(static_cast<unsigned char>(byte)) != (kQuoteEscapes[byte] != 0))
      return false;
  }
  return true;
}());

}  // namespace frame

#endif  // FRAME_JSON_ESCAPE_H_
