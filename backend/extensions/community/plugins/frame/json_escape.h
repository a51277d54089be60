// The escapes of JSON strings, in the one table that every reader of string content uses: the
// decoder of the field lookups, their bounded read, and the tools' walks over escaped text.
#ifndef FRAME_JSON_ESCAPE_H_
#define FRAME_JSON_ESCAPE_H_

#include <array>
#include <optional>
#include <string_view>

namespace frame {

// The byte each short escape's letter stands for, 0 for any other letter. No short escape stands
// for the zero byte, so 0 is free to mean none.
inline constexpr std::array<char, 256> kShortEscapeBytes = [] {
  std::array<char, 256> table{};
  constexpr std::string_view kLetters = "\"\\/bfnrt";
  constexpr std::string_view kBytes = "\"\\/\b\f\n\r\t";
  for (std::size_t k = 0; k < kLetters.size(); ++k)
    table[static_cast<unsigned char>(kLetters[k])] = kBytes[k];
  return table;
}();

// Returns the byte that the escape `\letter` stands for (`\n` a line feed), or nullopt for `u`,
// whose hexadecimal digits follow, and for every letter that starts no escape.
constexpr std::optional<char> short_escape_byte(char letter) {
  const char byte = kShortEscapeBytes[static_cast<unsigned char>(letter)];
  if (byte == 0) return std::nullopt;
  return byte;
}

}  // namespace frame

#endif  // FRAME_JSON_ESCAPE_H_
