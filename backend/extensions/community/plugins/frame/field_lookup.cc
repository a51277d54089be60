// Field lookup over request lines. Every lookup is one search for the needle plus one pass over
// the value; the line is never copied.
#include "frame/field_lookup.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/utf8_text.h"

namespace frame {
namespace {

// Whether `"key":` starts at `at` in `line`; the caller has made sure that it fits.
bool needle_at(const char* at, std::string_view key) {
  return at[0] == '"' && at[key.size() + 1] == '"' && at[key.size() + 2] == ':' &&
         std::memcmp(at + 1, key.data(), key.size()) == 0;
}

// The bytes of the eight in `word` (read little-endian) that may equal `c`, as the high bit of
// each: every such byte is among them, and so may be a byte just above one, which the caller's
// check turns away. The test for a zero byte, applied to the word with `c` turned to zeros.
constexpr std::uint64_t maybe_bytes(std::uint64_t word, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const std::uint64_t zeros = word ^ (kOnes * static_cast<unsigned char>(c));
  return (zeros - kOnes) & ~zeros & kHighs;
}

std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Returns the position just behind the first `"key":` in `line` that starts at `from` or later and
// before `before`, or npos. The first bytes searched, where most keys of most lines stand, are
// looked at sixteen positions at a time with SSE2 (every x86-64 processor has it), eight at a time
// elsewhere, for a quote with a colon as far behind it as the needle's: few positions but the
// needle's own have both, so the search seldom stops, where stopping at every quote would cost a
// mispredicted branch at each. A long line's rest goes to memchr, quote by quote, which skips long
// texts (whose quotes are escaped and few) at memchr's speed.
std::size_t find_value_start(std::string_view line, std::string_view key, std::size_t from = 0,
                             std::size_t before = std::string_view::npos) {
  constexpr std::size_t kNearby = 256;
  const std::size_t needle_size = key.size() + 3;
  if (line.size() < needle_size) return std::string_view::npos;
  const std::size_t last_start = line.size() - needle_size;
  const std::size_t end = std::min(last_start + 1, before);  // past the last start searched
  const char* const p = line.data();
  const std::size_t near_end = std::min(end, from + kNearby);
  const std::size_t colon = key.size() + 2;  // where the colon stands in the needle
  std::size_t pos = from;
#if defined(__SSE2__)
  // Both loads lie within the line, so every needle that starts among the sixteen fits. The
  // compares are exact: a position with both bits is turned away only by the key's bytes or the
  // quote behind them, which needle_at looks at.
  const auto load = [](const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  for (; pos < near_end && pos + colon + 16 <= line.size(); pos += 16) {
    const __m128i quotes = _mm_cmpeq_epi8(load(p + pos), _mm_set1_epi8('"'));
    const __m128i colons = _mm_cmpeq_epi8(load(p + pos + colon), _mm_set1_epi8(':'));
    for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(quotes, colons)));
         bits != 0; bits &= bits - 1) {
      const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(bits));
      if (at >= end) return std::string_view::npos;
      if (needle_at(p + at, key)) return at + needle_size;
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Both words lie within the line, so every needle that starts among the eight fits.
    for (; pos < near_end && pos + colon + 8 <= line.size(); pos += 8) {
      for (std::uint64_t bits =
               maybe_bytes(word_at(p + pos), '"') & maybe_bytes(word_at(p + pos + colon), ':');
           bits != 0; bits &= bits - 1) {
        const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
        if (at >= end) return std::string_view::npos;
        if (needle_at(p + at, key)) return at + needle_size;
      }
    }
  }
  for (; pos < near_end; ++pos) {
    if (needle_at(p + pos, key)) return pos + needle_size;
  }
  while (pos < end) {
    const void* quote = std::memchr(p + pos, '"', end - pos);
    if (quote == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(quote) - p);
    if (needle_at(p + at, key)) return at + needle_size;
    pos = at + 1;
  }
  return std::string_view::npos;
}

// Returns the rest of `line` from the value behind the first `"key":`, white space before it
// passed over, or nullopt when the key is absent. `start` is where that value starts, or npos.
std::optional<std::string_view> value_onwards(std::string_view line, std::size_t start) {
  if (start == std::string_view::npos) return std::nullopt;
  return trim_leading_white_space(line.substr(start));
}

std::optional<std::string_view> value_onwards(std::string_view line, std::string_view key) {
  return value_onwards(line, find_value_start(line, key));
}

// Returns the length of the quoted value at the start of `rest` (which begins with a quote),
// through its closing quote, or npos when the string never closes. A quote closes the string
// when the run of backslashes directly before it is of even length.
std::size_t quoted_value_length(std::string_view rest) {
  std::size_t pos = 1;
  while (true) {
    const void* quote = std::memchr(rest.data() + pos, '"', rest.size() - pos);
    if (quote == nullptr) return std::string_view::npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - rest.data());
    std::size_t backslashes = 0;
    while (at - backslashes > 1 && rest[at - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at + 1;
    pos = at + 1;
  }
}

// The raw value of raw_field, from the rest of the line that value_onwards gives.
std::optional<std::string_view> raw_value(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view rest = *value;
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t length = quoted_value_length(rest);
    if (length == std::string_view::npos) return std::nullopt;
    return rest.substr(0, length);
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
  char decoded;
  switch (content[at + 1]) {
    case '"':
      decoded = '"';
      break;
    case '\\':
      decoded = '\\';
      break;
    case '/':
      decoded = '/';
      break;
    case 'b':
      decoded = '\b';
      break;
    case 'f':
      decoded = '\f';
      break;
    case 'n':
      decoded = '\n';
      break;
    case 'r':
      decoded = '\r';
      break;
    case 't':
      decoded = '\t';
      break;
    case 'u': {
      const std::string_view digits = content.substr(at + 2, 4);
      const std::optional<char32_t> code_point = decode_hex_escape(digits);
      if (!code_point) return 0;
      out += encode_utf8(*code_point, out);
      return 2 + digits.size();
    }
    default:
      return 0;
  }
  *out++ = decoded;
  return 2;
}

// Whether every escape of `content` decodes, without keeping what they decode to.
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

std::optional<std::string_view> string_content(std::string_view line, std::string_view key) {
  const std::optional<std::string_view> raw = raw_field(line, key);
  if (!raw || raw->size() < 2 || raw->front() != '"' || raw->back() != '"') return std::nullopt;
  return raw->substr(1, raw->size() - 2);
}

std::optional<std::string_view> string_start(std::string_view line, std::string_view key) {
  const std::optional<std::string_view> rest = value_onwards(line, key);
  if (!rest || rest->empty() || rest->front() != '"') return std::nullopt;
  return rest->substr(1);
}

// Escape by escape, the runs between them copied whole.
std::optional<std::string> decode_string_content(std::string_view content) {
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

std::optional<std::string_view> raw_field_around(std::string_view line, std::string_view key,
                                                 std::string_view content) {
  if (content.empty()) return raw_field(line, key);
  // A needle whose second quote would stand in the content starts from `skip_from` on and before
  // `skip_to`. That quote follows the key's last byte, or the needle's first quote for an empty
  // key, so no backslash: every quote in the content follows one, and so none of these needles
  // is there. A key ending in a backslash is searched for everywhere.
  const std::size_t quote = key.size() + 1;  // where the second quote stands in the needle
  const auto begin = static_cast<std::size_t>(content.data() - line.data());
  const std::size_t skip_from = begin - std::min(begin, quote);
  std::size_t skip_to = begin + content.size() - std::min(begin + content.size(), quote);
  if (!key.empty() && key.back() == '\\') skip_to = skip_from;
  std::size_t start = find_value_start(line, key, 0, skip_from);
  if (start == std::string_view::npos) start = find_value_start(line, key, skip_to);
  return raw_value(value_onwards(line, start));
}

std::optional<std::string> string_field(std::string_view line, std::string_view key) {
  const std::optional<std::string_view> content = string_content(line, key);
  if (!content) return std::nullopt;
  // Most values, short ones above all, hold no escape and are taken as they stand.
  if (content->find('\\') == std::string_view::npos) return std::string(*content);
  return decode_string_content(*content);
}

BoundedString bounded_string_field(std::string_view line, std::string_view key,
                                   std::size_t max_characters) {
  const std::optional<std::string_view> content = string_content(line, key);
  if (!content) return {};
  // Whether a text that is too long on its length alone decodes at all still tells a too-long
  // text from an unusable one.
  if (!may_decode_within(content->size(), max_characters)) {
    return {std::nullopt, escapes_decode(*content), 0};
  }
  std::optional<std::string> text = content->find('\\') == std::string_view::npos
                                        ? std::string(*content)
                                        : decode_string_content(*content);
  if (!text) return {};
  const std::size_t characters = count_scalar_values(*text);
  if (characters > max_characters) return {std::nullopt, true, 0};
  return {std::move(text), false, characters};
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
