// The plain twin of analyze_markdown's block walk and the masks of a 64-byte block of text, for
// the walk itself and for the tests that hold the wide masks to the plain ones.
#ifndef PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_
#define PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "prose-auditor/markdown_analysis.h"

namespace prose_auditor::internal {

// The plain twin of analyze_markdown: line by line with std::string_view::find.
MarkdownCounts analyze_markdown_plain(std::string_view text);

// Both walks, over text and over escaped text, read it in blocks of this many bytes.
inline constexpr std::size_t kBlock = 64;

// The line feeds and "[" of up to 64 bytes of text, as bit masks (bit i for byte i).
struct TextMasks {
  std::uint64_t feeds = 0;
  std::uint64_t brackets = 0;
};

// Byte by byte, for `size` bytes at `p` (at most kBlock).
TextMasks text_masks_plain(const char* p, std::size_t size);

#if defined(__SSE2__)
// 16 bytes at a time, for a whole block of kBlock bytes at `p` (markdown_analysis_sse2.cc).
TextMasks text_masks_sse2(const char* p);
#endif

}  // namespace prose_auditor::internal

#endif  // PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_
