// Field lookup over request lines. Every lookup is one search for the needle plus one pass over
// the value; the line is never copied.
#include "frame/field_lookup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/field_lookup_internal.h"
#include "frame/json_escape.h"
#include "frame/utf8_text.h"

namespace frame {

namespace internal {

std::size_t find_value_start_plain(std::string_view line, std::string_view key, std::size_t from) {
  const std::size_t needle_size = key.size() + 3;
  if (line.size() < needle_size) return std::string_view::npos;
  const std::size_t starts = line.size() - needle_size + 1;  // the positions a needle fits at
  const char* const p = line.data();
  for (std::size_t pos = from; pos < starts;) {
    const void* quote = std::memchr(p + pos, '"', starts - pos);
    if (quote == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(quote) - p);
    if (needle_at(p + at, key)) return at + needle_size;
    pos = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace internal

namespace {

std::size_t find_value_start(std::string_view line, std::string_view key) {
#if defined(__SSE2__)
  return internal::find_value_start_sse2(line, key);
#else
  return internal::find_value_start_plain(line, key);
#endif
}

// Returns the rest of `line` from the value behind the first `"key":`, white space before it
// passed over, or nullopt when the key is absent.
std::optional<std::string_view> value_onwards(std::string_view line, std::string_view key) {
  const std::size_t start = find_value_start(line, key);
  if (start == std::string_view::npos) return std::nullopt;
  return trim_leading_white_space(line.substr(start));
}

// Returns the position of the first quote in `content` (what follows a string's opening quote)
// that no backslash escapes, or npos. A quote closes the string when the run of backslashes
// directly before it is of even length.
std::size_t closing_quote(std::string_view content) {
  std::size_t pos = 0;
  while (true) {
    const void* quote = std::memchr(content.data() + pos, '"', content.size() - pos);
    if (quote == nullptr) return std::string_view::npos;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(quote) - content.data());
    std::size_t backslashes = 0;
    while (backslashes < at && content[at - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
    pos = at + 1;
  }
}

// The raw value of raw_field, from the rest of the line that value_onwards gives.
std::optional<std::string_view> raw_value(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view rest = *value;
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t quote = closing_quote(rest.substr(1));
    if (quote == std::string_view::npos) return std::nullopt;
    return rest.substr(0, quote + 2);
  }
  std::size_t stop = 0;
  while (stop < rest.size() && rest[stop] != ',' && rest[stop] != '}') ++stop;
  return trim_trailing_white_space(rest.substr(0, stop));
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the hexadecimal digits of a `\u` escape: an optional `+`, then one to four digits.
std::optional<char32_t> decode_hex_escape(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  char32_t value = 0;
  for (const char c : digits) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return value;
}

// Decodes the escape at `content[at]`, a backslash, into `out` and moves `out` behind what it
// wrote; returns the length of the escape, or 0 when it cannot be decoded. No escape decodes to
// more bytes than it takes, so a buffer as long as the content always has room.
std::size_t decode_escape(std::string_view content, std::size_t at, char*& out) {
  if (at + 1 == content.size()) return 0;
  const char letter = content[at + 1];
  if (letter == 'u') {
    const std::string_view digits = content.substr(at + 2, 4);
    const std::optional<char32_t> code_point = decode_hex_escape(digits);
    if (!code_point) return 0;
    out += encode_utf8(*code_point, out);
    return 2 + digits.size();
  }
  const std::optional<char> decoded = short_escape_byte(letter);
  if (!decoded) return 0;
  *out++ = *decoded;
  return 2;
}

// What follows the opening quote of the string behind the first `"key":` in `line`, to the end of
// the line, with kText; or why there is none (kMissing, kNotAString).
struct OpenedString {
  TextState state;
  std::string_view rest;
};

OpenedString open_string(std::string_view line, std::string_view key) {
  const std::optional<std::string_view> rest = value_onwards(line, key);
  if (!rest) return {TextState::kMissing, {}};
  if (rest->empty() || rest->front() != '"') return {TextState::kNotAString, {}};
  return {TextState::kText, rest->substr(1)};
}

// The content of the string whose content `rest` starts (as OpenedString gives it): what stands
// before its closing quote, escapes as written; nullopt when it never closes.
std::optional<std::string_view> content_of(std::string_view rest) {
  const std::size_t quote = closing_quote(rest);
  if (quote == std::string_view::npos) return std::nullopt;
  return rest.substr(0, quote);
}

// The longest escaped form of a text of `characters` Unicode scalar values: six bytes each, as
// `\uXXXX` (surrogates are never decoded), so a longer one always decodes to more.
constexpr std::size_t longest_escaped_size(std::size_t characters) { return 6 * characters; }

// Whether every escape of string content decodes, escape by escape, into a scratch buffer that
// holds one escape's bytes; nothing decoded is kept.
bool escapes_decode(std::string_view content) {
  char scratch[4];
  std::size_t pos = 0;
  while (true) {
    const void* found = std::memchr(content.data() + pos, '\\', content.size() - pos);
    if (found == nullptr) return true;
    const auto backslash =
        static_cast<std::size_t>(static_cast<const char*>(found) - content.data());
    char* out = scratch;
    const std::size_t length = decode_escape(content, backslash, out);
    if (length == 0) return false;
    pos = backslash + length;
  }
}

}  // namespace

// Escape by escape, the runs between them copied whole.
std::optional<std::string> decode_string_content(std::string_view content) {
  // Most values, short ones above all, hold no escape and are taken as they stand.
  if (std::memchr(content.data(), '\\', content.size()) == nullptr) return std::string(content);
  std::string decoded(content.size(), '\0');
  char* out = decoded.data();
  std::size_t pos = 0;
  while (pos < content.size()) {
    const void* found = std::memchr(content.data() + pos, '\\', content.size() - pos);
    const std::size_t backslash =
        found == nullptr
            ? content.size()
            : static_cast<std::size_t>(static_cast<const char*>(found) - content.data());
    std::memcpy(out, content.data() + pos, backslash - pos);
    out += backslash - pos;
    if (backslash == content.size()) break;
    const std::size_t length = decode_escape(content, backslash, out);
    if (length == 0) return std::nullopt;
    pos = backslash + length;
  }
  decoded.resize(static_cast<std::size_t>(out - decoded.data()));
  return decoded;
}

std::optional<std::string_view> raw_field(std::string_view line, std::string_view key) {
  return raw_value(value_onwards(line, key));
}

std::optional<std::string> string_field(std::string_view line, std::string_view key) {
  const OpenedString opened = open_string(line, key);
  if (opened.state != TextState::kText) return std::nullopt;
  const std::optional<std::string_view> content = content_of(opened.rest);
  if (!content) return std::nullopt;
  return decode_string_content(*content);
}

namespace {

// A text that the walk left, read within the bound from `rest` (as OpenedString gives it):
// decoded, with its characters, when it is within the bound.
struct DecodedRead {
  TextState state;
  std::size_t characters;
  std::string text;
};

DecodedRead decode_within(std::string_view rest, std::size_t max_characters) {
  const std::optional<std::string_view> content = content_of(rest);
  if (!content) return {TextState::kNotAString, 0, {}};
  // Whether a text that is too long on its length alone decodes at all still tells a too-long
  // text from an unusable one.
  if (content->size() > longest_escaped_size(max_characters))
    return {escapes_decode(*content) ? TextState::kTooLong : TextState::kUndecodable, 0, {}};
  std::optional<std::string> text = decode_string_content(*content);
  if (!text) return {TextState::kUndecodable, 0, {}};
  const std::size_t characters = count_scalar_values(*text);
  if (characters > max_characters) return {TextState::kTooLong, 0, {}};
  return {TextState::kText, characters, std::move(*text)};
}

}  // namespace

TextRead read_bounded_text(std::string_view line, std::string_view key, std::size_t max_characters,
                           const EscapedWalk& walk, const DecodedText& take) {
  const OpenedString opened = open_string(line, key);
  if (opened.state != TextState::kText) return {opened.state, 0};
  if (const std::optional<std::size_t> characters =
          walk(opened.rest.substr(0, longest_escaped_size(max_characters) + 1))) {
    if (*characters > max_characters) return {TextState::kTooLong, 0};
    return {TextState::kText, *characters};
  }
  DecodedRead read = decode_within(opened.rest, max_characters);
  if (read.state == TextState::kText) take(std::move(read.text));
  return {read.state, read.characters};
}

// The lookups of every request (the method, a tool's name) come this way: no walk to call.
BoundedText read_bounded_text(std::string_view line, std::string_view key,
                              std::size_t max_characters) {
  const OpenedString opened = open_string(line, key);
  if (opened.state != TextState::kText) return {opened.state, {}, 0};
  DecodedRead read = decode_within(opened.rest, max_characters);
  return {read.state, std::move(read.text), read.characters};
}

std::optional<std::uint64_t> integer_field(std::string_view line, std::string_view key) {
  std::optional<std::string_view> raw = raw_field(line, key);
  if (!raw) return std::nullopt;
  std::string_view digits = *raw;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value)) {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace frame
