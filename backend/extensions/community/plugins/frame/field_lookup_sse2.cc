// The search for a needle among a line's first bytes, sixteen positions a step, for a quote with
// a colon as far behind it as the needle's: few positions but the needle's own have both, so the
// search seldom stops, where stopping at every quote would cost a mispredicted branch at each.
// Every x86-64 processor has SSE2.
#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>
#include <bit>

#include "frame/field_lookup_internal.h"

namespace frame::internal {

std::size_t find_value_start_sse2(std::string_view line, std::string_view key) {
  constexpr std::size_t kNearby = 256;
  const std::size_t needle_size = key.size() + 3;
  if (line.size() < needle_size) return std::string_view::npos;
  const std::size_t starts = line.size() - needle_size + 1;  // the positions a needle fits at
  const std::size_t near_end = std::min(starts, kNearby);
  const std::size_t colon = key.size() + 2;  // where the colon stands in the needle
  const char* const p = line.data();
  const auto load = [](const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  std::size_t pos = 0;
  // Both loads lie within the line, so every needle that starts among the sixteen fits. The
  // compares are exact: a position with both bits is turned away only by the key's bytes or the
  // quote behind them, which needle_at looks at.
  for (; pos < near_end && pos + colon + 16 <= line.size(); pos += 16) {
    const __m128i quotes = _mm_cmpeq_epi8(load(p + pos), _mm_set1_epi8('"'));
    const __m128i colons = _mm_cmpeq_epi8(load(p + pos + colon), _mm_set1_epi8(':'));
    for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(quotes, colons)));
         bits != 0; bits &= bits - 1) {
      const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(bits));
      if (at >= starts) return std::string_view::npos;
      if (needle_at(p + at, key)) return at + needle_size;
    }
  }
  return find_value_start_plain(line, key, pos);
}

}  // namespace frame::internal

#endif  // __SSE2__
