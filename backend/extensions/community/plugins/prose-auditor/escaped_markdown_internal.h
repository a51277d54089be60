// The walk over escaped text in its parts: the masks of its 64-byte blocks, the finders that make
// them (plain, and AVX2 where the processor has it), and the walk's own outcome, for the walk
// itself and for the tests that hold each fast form to its plain twin.
#ifndef PROSE_AUDITOR_ESCAPED_MARKDOWN_INTERNAL_H_
#define PROSE_AUDITOR_ESCAPED_MARKDOWN_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "prose-auditor/escaped_markdown.h"

namespace prose_auditor::internal {

// The walk reads the escaped text in blocks of this many bytes.
inline constexpr std::size_t kBlock = 64;

// The most blocks one call of a mask finder takes: the AVX2 finder counts the leads in byte
// lanes, two a block.
inline constexpr std::size_t kMaxRun = 64;

// The bytes of one 64-byte block of escaped text that the walk needs, as bit masks (bit i for
// byte i).
struct EscapedMasks {
  std::uint64_t backslashes = 0;
  std::uint64_t letters_n = 0;  // "n", a line feed where a backslash escapes it
  std::uint64_t brackets = 0;   // "[", where a task mark may start
  // Bytes a line may start with that could matter to the heading rules: those of kRuleLineStarts
  // but the line feed, and the backslash of an escape; and the quote, which the wide finder finds
  // by the same lookups (the walk's own look at a line's first byte turns it away).
  std::uint64_t may_matter = 0;
  std::uint64_t quotes = 0;  // '"', of which the first one not escaped ends the text
};

// What a run of blocks holds as a whole, where no bit of a byte's own is needed: the bytes that
// start a UTF-8 character are only counted, and a raw line feed, which no request line holds but
// the decoder takes, only sends the text to the full decoding.
struct RunTotals {
  std::uint64_t leads = 0;  // bytes that start a UTF-8 character (all but 80..BF)
  bool raw_line_feed = false;

  friend bool operator==(const RunTotals&, const RunTotals&) = default;
};

// Finds the masks of `blocks` blocks (at most kMaxRun) from `p` into `out`, and their totals.
using MaskFinder = RunTotals (*)(const char* p, std::size_t blocks, EscapedMasks* out);

// Byte by byte (escaped_markdown_plain.cc).
RunTotals find_escaped_masks_plain(const char* p, std::size_t blocks, EscapedMasks* out);

#if defined(__x86_64__)
// 32 bytes at a time with AVX2 (escaped_markdown_avx2.cc); call only where frame::has_avx2()
// holds.
RunTotals find_escaped_masks_avx2(const char* p, std::size_t blocks, EscapedMasks* out);
#endif

// How the walk ended: with the counts of a text whose closing quote it found, or at an escape
// that does not decode, or at a `\u` escape or raw line feed, which it leaves to a full
// decoding, or without finding the closing quote.
struct EscapedWalk {
  enum class Outcome { kCounted, kUndecodable, kNeedsDecoding, kUnclosed };
  Outcome outcome = Outcome::kCounted;
  MarkdownCounts counts;
  std::uint64_t characters = 0;
  std::size_t size = 0;  // the bytes of the text counted, up to its closing quote
};

// The walk behind analyze_quoted_markdown, over what follows a string's opening quote, with the
// best mask finder this processor has.
EscapedWalk walk_quoted_markdown(std::string_view rest);

// The same walk with the plain mask finder, built for any processor of its kind.
EscapedWalk walk_quoted_markdown_portable(std::string_view rest);

// The plain twin of the walk, for string content given whole (escaped_markdown_plain.cc): the
// text decoded, then the plain line walk and the plain count; nullopt when it does not decode.
std::optional<EscapedTextAnalysis> analyze_escaped_markdown_plain(std::string_view content);

}  // namespace prose_auditor::internal

#endif  // PROSE_AUDITOR_ESCAPED_MARKDOWN_INTERNAL_H_
