// UTF-8 validation and counting, and trimming by the White_Space list: the loop's hot paths must
// not depend on a library or the locale. The plain validation and counting here are the
// contract; utf8_text_avx2.cc is their wide twin.
#include "frame/utf8_text.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "frame/cpu_features.h"
#include "frame/utf8_text_internal.h"
#include "frame/word_bytes.h"

namespace frame {
namespace {

// Whether the 8 bytes at `p` are all ASCII.
bool all_ascii8(const unsigned char* p) {
  return (load_word(reinterpret_cast<const char*>(p)) & kHighBits) == 0;
}

// The UTF-8 forms of kWhiteSpace.
struct Utf8Form {
  char bytes[4] = {};
  std::size_t size = 0;
};
constexpr auto kWhiteSpaceForms = [] {
  std::array<Utf8Form, std::size(kWhiteSpace)> forms{};
  for (std::size_t k = 0; k < forms.size(); ++k)
    forms[k].size = encode_utf8(kWhiteSpace[k], forms[k].bytes);
  return forms;
}();

// Returns the length of the White_Space character at the start of `p[0..size)`, or 0. A byte
// that starts none, as nearly every one does, is told by one look-up.
std::size_t white_space_at(const unsigned char* p, std::size_t size) {
  if (size == 0 || !kWhiteSpaceLeadBytes[p[0]]) return 0;
  if (p[0] < 0x80) return 1;
  for (const Utf8Form& form : kWhiteSpaceForms) {
    if (form.size <= size && std::memcmp(p, form.bytes, form.size) == 0) return form.size;
  }
  return 0;
}

}  // namespace

namespace internal {

bool is_valid_utf8_plain(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8 && all_ascii8(p)) {
      p += 8;
      continue;
    }
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;   // overlong
      if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;   // overlong
      if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (!is_continuation_byte(p[i])) return false;
    }
    p += length;
  }
  return true;
}

std::size_t count_scalar_values_plain(std::string_view text) {
  std::size_t continuation = 0;
  for (const char c : text) continuation += is_continuation_byte(c);
  return text.size() - continuation;
}

}  // namespace internal

bool is_valid_utf8(std::string_view bytes) {
#if defined(__x86_64__)
  // Short lines, the most common, are done before the wide path would have warmed up.
  if (bytes.size() >= 128 && has_avx2()) return internal::is_valid_utf8_avx2(bytes);
#endif
  return internal::is_valid_utf8_plain(bytes);
}

std::size_t count_scalar_values(std::string_view text) {
#if defined(__x86_64__)
  if (text.size() >= 128 && has_avx2()) return internal::count_scalar_values_avx2(text);
#endif
  return internal::count_scalar_values_plain(text);
}

void append_utf8(std::string& out, char32_t code_point) {
  char bytes[4];
  out.append(bytes, encode_utf8(code_point, bytes));
}

std::size_t leading_white_space_length(std::string_view text) {
  return white_space_at(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::size_t trailing_white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80) return kWhiteSpaceLeadBytes[last] ? 1 : 0;
  // The other white space characters are 2 or 3 bytes long; in valid UTF-8 at most one of the
  // two lengths can start a character here.
  for (std::size_t length = 2; length <= 3 && length <= text.size(); ++length) {
    const auto* start = reinterpret_cast<const unsigned char*>(text.data() + text.size() - length);
    if (white_space_at(start, length) == length) return length;
  }
  return 0;
}

namespace internal {

std::string_view trim_leading_white_space_slow(std::string_view text) {
  while (const std::size_t n = leading_white_space_length(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_trailing_white_space_slow(std::string_view text) {
  while (const std::size_t n = trailing_white_space_length(text)) text.remove_suffix(n);
  return text;
}

}  // namespace internal

}  // namespace frame
