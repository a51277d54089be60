// UTF-8 helpers shared by the frame and the tools: validation, counting Unicode scalar values,
// encoding one scalar value, and the Unicode White_Space set used wherever text is trimmed.
#ifndef FRAME_UTF8_TEXT_H_
#define FRAME_UTF8_TEXT_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace frame {

// Whether `byte` continues a UTF-8 character (10xxxxxx) rather than starting one; every
// character has exactly one byte that does not.
constexpr bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Returns true when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF and no truncated sequence.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Returns the number of Unicode scalar values in `text`, which must be valid UTF-8.
[[nodiscard]] std::size_t count_scalar_values(std::string_view text);

// Decodes the scalar value that starts at `pos` in `text`, which must be valid UTF-8, and moves
// `pos` behind it. Inline, as callers decode short texts character by character.
inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    pos += 1;
    return b0;
  }
  if (b0 < 0xE0) {
    const char32_t c = (char32_t{b0} & 0x1F) << 6 | (byte(1) & 0x3F);
    pos += 2;
    return c;
  }
  if (b0 < 0xF0) {
    const char32_t c =
        (char32_t{b0} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    pos += 3;
    return c;
  }
  const char32_t c = (char32_t{b0} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 |
                     (char32_t{byte(2)} & 0x3F) << 6 | (byte(3) & 0x3F);
  pos += 4;
  return c;
}

// Writes the UTF-8 encoding of the scalar value `code_point` to `out`, which has room for four
// bytes, and returns its length. Also when compiling, for the tables made from kWhiteSpace.
constexpr std::size_t encode_utf8(char32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

// Appends the UTF-8 encoding of the scalar value `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

// The 25 characters with the Unicode White_Space property (PropList.txt), the one list of them
// that trimming and the line rules read.
inline constexpr char32_t kWhiteSpace[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                           0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                           0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                           0x2029, 0x202F, 0x205F, 0x3000};

// The bytes that start a White_Space character in UTF-8.
inline constexpr auto kWhiteSpaceLeadBytes = [] {
  std::array<bool, 256> table{};
  for (const char32_t c : kWhiteSpace) {
    char bytes[4] = {};
    encode_utf8(c, bytes);
    table[static_cast<unsigned char>(bytes[0])] = true;
  }
  return table;
}();

// Returns the byte length of the White_Space character that starts `text`, or 0 when `text` is
// empty or starts with anything else.
std::size_t leading_white_space_length(std::string_view text);

// Returns the byte length of the white space character that ends `text`, or 0 when `text` is
// empty or ends with anything else.
std::size_t trailing_white_space_length(std::string_view text);

namespace internal {

// Whether `byte` cannot start or end a White_Space character: it is above the space and ASCII.
constexpr bool is_plain_ascii_edge(char byte) {
  return static_cast<unsigned char>(byte) > 0x20 && static_cast<unsigned char>(byte) < 0x80;
}

std::string_view trim_leading_white_space_slow(std::string_view text);
std::string_view trim_trailing_white_space_slow(std::string_view text);

}  // namespace internal

// Returns `text` without the white space at its start. Most texts start with a byte no White_Space
// character starts with, which is told here, inline, without decoding anything.
[[nodiscard]] inline std::string_view trim_leading_white_space(std::string_view text) {
  if (text.empty() || internal::is_plain_ascii_edge(text.front())) return text;
  return internal::trim_leading_white_space_slow(text);
}

// Returns `text` without the white space at its end; told inline like the start.
[[nodiscard]] inline std::string_view trim_trailing_white_space(std::string_view text) {
  if (text.empty() || internal::is_plain_ascii_edge(text.back())) return text;
  return internal::trim_trailing_white_space_slow(text);
}

// Returns `text` without the white space at both ends.
[[nodiscard]] inline std::string_view trim_white_space(std::string_view text) {
  return trim_trailing_white_space(trim_leading_white_space(text));
}

}  // namespace frame

#endif  // FRAME_UTF8_TEXT_H_
