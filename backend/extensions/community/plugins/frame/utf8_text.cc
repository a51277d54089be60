// UTF-8 validation and counting, and the White_Space set, written out by hand: the set is small
// and fixed, and the loop's hot paths must not depend on a library or the locale.
#include "frame/utf8_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace frame {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether the 8 bytes at `p` are all ASCII.
bool all_ascii8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & kHighBits) == 0;
}

// Decodes the white space character at the start of `p[0..size)` from its UTF-8 bytes;
// returns its length, or 0. Only the 25 White_Space characters are recognised.
std::size_t white_space_at(const unsigned char* p, std::size_t size) {
  if (size == 0) return 0;
  const unsigned char b0 = p[0];
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 < 0xC2 || size < 2) return 0;
  const unsigned char b1 = p[1];
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  if (size < 3) return 0;
  const unsigned char b2 = p[2];
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {
    return (b2 <= 0x8A && b2 >= 0x80) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
  }                                                           // U+2000..
  if (b0 == 0xE2) return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

}  // namespace

namespace utf8_detail {

bool is_valid_utf8_portable(std::string_view bytes) {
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
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += length;
  }
  return true;
}

std::size_t count_scalar_values_portable(std::string_view text) {
  // Every scalar value has exactly one byte that is not a continuation byte (10xxxxxx).
  std::size_t continuation = 0;
  for (const char c : text) continuation += (static_cast<unsigned char>(c) & 0xC0) == 0x80;
  return text.size() - continuation;
}

#if defined(__x86_64__)

// Validation 32 bytes at a time after Keiser and Lemire, "Validating UTF-8 in less than one
// instruction per byte" (2021): three nibble lookups classify each byte with the one before it,
// and a separate test catches the third and fourth bytes of long sequences.
namespace {

constexpr std::uint8_t kTooShort = 1 << 0;   // a lead or ASCII where a continuation is due
constexpr std::uint8_t kTooLong = 1 << 1;    // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // above U+10FFFF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) __m256i table(const std::uint8_t (&entries)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

__attribute__((target("avx2"))) __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The block shifted by `n` bytes, the last bytes of `previous` coming in at the front.
template <int n>
__attribute__((target("avx2"))) __m256i shifted_in(__m256i block, __m256i previous) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - n);
}

__attribute__((target("avx2"))) __m256i block_errors(__m256i block, __m256i previous) {
  static constexpr std::uint8_t kByte1High[16] = {
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTwoConts,
      kTwoConts,
      kTwoConts,
      kTwoConts,
      kTooShort | kOverlong2,
      kTooShort,
      kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  static constexpr std::uint8_t kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                                 kCarry | kOverlong2,
                                                 kCarry,
                                                 kCarry,
                                                 kCarry | kTooLarge,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                                 kCarry | kTooLarge | kTooLarge1000,
                                                 kCarry | kTooLarge | kTooLarge1000};
  static constexpr std::uint8_t kByte2High[16] = {
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort};

  const __m256i prev1 = shifted_in<1>(block, previous);
  const __m256i special = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(table(kByte1High), high_nibbles(prev1)),
          _mm256_shuffle_epi8(table(kByte1Low), _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
      _mm256_shuffle_epi8(table(kByte2High), high_nibbles(block)));
  // Bytes two after a lead of E0 or above, or three after F0 or above, must be continuations.
  const __m256i third = _mm256_subs_epu8(shifted_in<2>(block, previous),
                                         _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(shifted_in<3>(block, previous),
                                          _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, special);
}

__attribute__((target("avx2"))) bool is_valid_utf8_avx2(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t blocks = bytes.size() / 32;
  __m256i previous = _mm256_setzero_si256();
  __m256i errors = _mm256_setzero_si256();
  for (std::size_t i = 0; i < blocks; ++i) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    // An ASCII block after a complete character needs no lookups.
    if (_mm256_movemask_epi8(block) != 0 || _mm256_movemask_epi8(previous) != 0) {
      errors = _mm256_or_si256(errors, block_errors(block, previous));
    }
    previous = block;
  }
  if (!_mm256_testz_si256(errors, errors)) return false;
  // The rest goes to the portable check, from the start of a character that the blocks may have
  // cut short.
  std::size_t rest = blocks * 32;
  for (std::size_t back = 1; back <= 3 && back <= rest; ++back) {
    const unsigned char b = p[rest - back];
    if (b < 0x80) break;
    if (b >= 0xC0) {
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (back < length) rest -= back;
      break;
    }
  }
  return is_valid_utf8_portable(bytes.substr(rest));
}

__attribute__((target("avx2"))) std::size_t count_scalar_values_avx2(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t blocks = text.size() / 32;
  std::size_t count = 0;
  // Byte lanes count up to 255 blocks before they are summed into 64-bit lanes.
  for (std::size_t done = 0; done < blocks;) {
    const std::size_t batch = std::min<std::size_t>(blocks - done, 255);
    __m256i lanes = _mm256_setzero_si256();
    for (std::size_t i = done; i < done + batch; ++i) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      // Continuation bytes are 0x80..0xBF, that is -128..-65 as signed bytes.
      lanes = _mm256_sub_epi8(lanes, _mm256_cmpgt_epi8(block, _mm256_set1_epi8(-65)));
    }
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    count +=
        static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    done += batch;
  }
  return count + count_scalar_values_portable(text.substr(blocks * 32));
}

bool has_avx2() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}

}  // namespace

#endif  // __x86_64__

}  // namespace utf8_detail

bool is_valid_utf8(std::string_view bytes) {
#if defined(__x86_64__)
  // Short lines, the most common, are done before the wide path would have warmed up.
  if (bytes.size() >= 128 && utf8_detail::has_avx2()) return utf8_detail::is_valid_utf8_avx2(bytes);
#endif
  return utf8_detail::is_valid_utf8_portable(bytes);
}

std::size_t count_scalar_values(std::string_view text) {
#if defined(__x86_64__)
  if (text.size() >= 128 && utf8_detail::has_avx2())
    return utf8_detail::count_scalar_values_avx2(text);
#endif
  return utf8_detail::count_scalar_values_portable(text);
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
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

std::size_t encode_utf8(char32_t code_point, char* out) {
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

void append_utf8(std::string& out, char32_t code_point) {
  char bytes[4];
  out.append(bytes, encode_utf8(code_point, bytes));
}

bool is_white_space(char32_t code_point) {
  switch (code_point) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

std::size_t leading_white_space_length(std::string_view text) {
  return white_space_at(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::size_t trailing_white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80) return last == 0x20 || (last >= 0x09 && last <= 0x0D) ? 1 : 0;
  // The other white space characters are 2 or 3 bytes long; in valid UTF-8 at most one of the
  // two lengths can start a character here.
  for (std::size_t length = 2; length <= 3 && length <= text.size(); ++length) {
    const auto* start = reinterpret_cast<const unsigned char*>(text.data() + text.size() - length);
    if (white_space_at(start, length) == length) return length;
  }
  return 0;
}

namespace utf8_detail {

std::string_view strip_leading_white_space(std::string_view text) {
  while (const std::size_t n = leading_white_space_length(text)) text.remove_prefix(n);
  return text;
}

std::string_view strip_trailing_white_space(std::string_view text) {
  while (const std::size_t n = trailing_white_space_length(text)) text.remove_suffix(n);
  return text;
}

}  // namespace utf8_detail

std::string_view trim_white_space(std::string_view text) {
  return trim_trailing_white_space(trim_leading_white_space(text));
}

}  // namespace frame
