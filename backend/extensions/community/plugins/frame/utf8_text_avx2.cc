// The wide twins of UTF-8 validation and counting, 32 bytes at a time with AVX2, for x86-64
// processors that have it (checked at run time). Their plain twins are is_valid_utf8_plain and
// count_scalar_values_plain in utf8_text.cc; the tests hold each pair to the same results, and the
// arm64 build runs the plain ones alone through the same tests.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "frame/avx2_internal.h"
#include "frame/utf8_text_internal.h"

namespace frame::internal {

using avx2::high_nibbles;
using avx2::load;
using avx2::nibble_table;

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
// kTooLarge1000 and kOverlong4 share one bit: each flags a four-byte lead followed by 80..8F,
// F5 and above for the first (too large, beyond what kTooLarge catches) and F0 for the second
// (overlong). The lead's lookups tell which leads set the bit and the second byte's lookup sets
// it for 80..8F alone, so the two never need telling apart.
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// The block shifted by `n` bytes, the last bytes of `previous` coming in at the front.
template <int n>
__attribute__((target("avx2"))) __m256i shifted_in(__m256i block, __m256i previous) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - n);
}

// The errors of `block`, given the same 32 bytes seen one, two and three bytes earlier in the
// text (`prev1` to `prev3`).
__attribute__((target("avx2"))) __m256i block_errors(__m256i block, __m256i prev1, __m256i prev2,
                                                     __m256i prev3) {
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

  const __m256i special = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(nibble_table(kByte1High), high_nibbles(prev1)),
                       _mm256_shuffle_epi8(nibble_table(kByte1Low), avx2::low_nibbles(prev1))),
      _mm256_shuffle_epi8(nibble_table(kByte2High), high_nibbles(block)));
  // Bytes two after a lead of E0 or above, or three after F0 or above, must be continuations.
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, special);
}

}  // namespace

__attribute__((target("avx2"))) bool is_valid_utf8_avx2(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t blocks = bytes.size() / 32;
  // The first block sees zeros before the text; every later one reads the bytes before it with
  // loads one to three bytes back, which cost less than shuffling them in from the block before
  // (a lane-crossing shuffle is slow on some processors).
  if (blocks == 0) return is_valid_utf8_plain(bytes);
  const __m256i first = load(p);
  const __m256i zeros = _mm256_setzero_si256();
  __m256i errors = block_errors(first, shifted_in<1>(first, zeros), shifted_in<2>(first, zeros),
                                shifted_in<3>(first, zeros));
  for (std::size_t i = 1; i < blocks; ++i) {
    const unsigned char* const at = p + 32 * i;
    errors =
        _mm256_or_si256(errors, block_errors(load(at), load(at - 1), load(at - 2), load(at - 3)));
  }
  if (!_mm256_testz_si256(errors, errors)) return false;
  // The rest goes to the plain check, from the start of a character that the blocks may have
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
  return is_valid_utf8_plain(bytes.substr(rest));
}

__attribute__((target("avx2"))) std::size_t count_scalar_values_avx2(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t blocks = text.size() / 32;
  std::size_t count = 0;
  // Byte lanes count up to 255 blocks before they are summed into 64-bit lanes.
  for (std::size_t done = 0; done < blocks;) {
    const std::size_t batch = std::min<std::size_t>(blocks - done, 255);
    __m256i lanes = _mm256_setzero_si256();
    for (std::size_t i = done; i < done + batch; ++i)
      lanes = avx2::count_leads(lanes, load(p + 32 * i));
    count += avx2::sum_of_lanes(lanes);
    done += batch;
  }
  return count + count_scalar_values_plain(text.substr(blocks * 32));
}

}  // namespace frame::internal

#endif  // __x86_64__
