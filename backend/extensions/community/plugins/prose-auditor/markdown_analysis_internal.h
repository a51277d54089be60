// The two walks behind analyze_markdown and the marks of a 64-byte block, for the walk itself and
// for the tests that hold each fast form to its plain twin.
#ifndef PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_
#define PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "prose-auditor/markdown_analysis.h"

namespace prose_auditor::internal {

// The plain twin of analyze_markdown's block walk: line by line with std::string_view::find.
MarkdownCounts analyze_markdown_plain(std::string_view text);

constexpr std::size_t kBlock = 64;

// The line feeds and "[" of up to 64 bytes, as bit masks (bit i for byte i).
struct BlockMarks {
  std::uint64_t feeds = 0;
  std::uint64_t brackets = 0;
};

// Byte by byte, for `size` bytes at `p` (at most kBlock).
BlockMarks block_marks_plain(const char* p, std::size_t size);

#if defined(__SSE2__)
// 16 bytes at a time, for a whole block of kBlock bytes at `p` (markdown_analysis_sse2.cc).
BlockMarks block_marks_sse2(const char* p);
#endif

}  // namespace prose_auditor::internal

#endif  // PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_
