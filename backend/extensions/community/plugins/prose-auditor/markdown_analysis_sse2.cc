// The wide twin of text_masks_plain (markdown_analysis.cc): a block's line feeds and "[" found
// 16 bytes at a time with SSE2, which every x86-64 processor has. The tests hold the block walk
// to the plain line walk; the arm64 build runs the plain marks through the same tests.
#if defined(__SSE2__)

#include <emmintrin.h>

#include "prose-auditor/markdown_analysis_internal.h"

namespace prose_auditor::internal {

TextMasks text_masks_sse2(const char* p) {
  TextMasks marks;
  const __m128i feeds = _mm_set1_epi8('\n');
  const __m128i brackets = _mm_set1_epi8('[');
  for (std::size_t i = 0; i < kBlock; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto feed_bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feeds)));
    const auto bracket_bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, brackets)));
    marks.feeds |= std::uint64_t{feed_bits} << i;
    marks.brackets |= std::uint64_t{bracket_bits} << i;
  }
  return marks;
}

}  // namespace prose_auditor::internal

#endif  // __SSE2__
