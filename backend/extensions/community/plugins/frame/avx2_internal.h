// The AVX2 pieces that the wide twins of the frame and the tools share (utf8_text_avx2.cc,
// escaped_markdown_avx2.cc): loads, nibble lookups, a byte's mask, and the count of the bytes that
// start a UTF-8 character. Each is compiled for AVX2 and inlined into its callers, which are
// called only where frame::has_avx2() holds.
#ifndef FRAME_AVX2_INTERNAL_H_
#define FRAME_AVX2_INTERNAL_H_

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

namespace frame::avx2 {

// The 32 bytes at `at`, which need no alignment.
__attribute__((target("avx2"))) inline __m256i load(const void* at) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// A 16-entry table for _mm256_shuffle_epi8, in both 128-bit halves.
__attribute__((target("avx2"))) inline __m256i nibble_table(const std::uint8_t (&entries)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

// Each byte's high and low four bits, as indexes into a nibble table.
__attribute__((target("avx2"))) inline __m256i high_nibbles(__m256i bytes) {
  return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}
__attribute__((target("avx2"))) inline __m256i low_nibbles(__m256i bytes) {
  return _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F));
}

// The bits of the bytes of `bytes` whose high bit is set, byte 0 in bit 0.
__attribute__((target("avx2"))) inline std::uint32_t bits_of(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// Adds one to each byte lane of `lanes` whose byte in `bytes` starts a UTF-8 character.
// Continuation bytes are 0x80..0xBF, that is -128..-65 as signed bytes; any other compares as -1,
// and subtracting it counts it.
__attribute__((target("avx2"))) inline __m256i count_leads(__m256i lanes, __m256i bytes) {
  return _mm256_sub_epi8(lanes, _mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(-65)));
}

// The sum of the 32 byte lanes of `lanes`: summed eight at a time into four 64-bit sums, and those
// added up.
__attribute__((target("avx2"))) inline std::uint64_t sum_of_lanes(__m256i lanes) {
  const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  const __m128i pairs =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pairs)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(pairs, 1));
}

}  // namespace frame::avx2

#endif  // __x86_64__

#endif  // FRAME_AVX2_INTERNAL_H_
