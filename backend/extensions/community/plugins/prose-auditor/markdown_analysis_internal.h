// The two walks behind analyze_markdown and the marks of a 64-byte block, for the walk itself and
// for the tests that hold each fast form to its plain twin.
#ifndef PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_
#define PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "prose-auditor/markdown_analysis.h"

namespace prose_auditor::internal {

// The bytes that can start a line HeadingRules cares about: a fence mark, "#", or the first byte
// of a White_Space character (ASCII ones, and the lead bytes of the others).
inline constexpr auto kMayMatter = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("#`~ \t\n\v\f\r\xC2\xE1\xE2\xE3"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// A set of strings found through an open-addressing table. A string of up to 16 bytes, as most
// heading keys are, is kept in its slot and compared there as two words; a longer one is kept
// end to end with the others in one buffer. Adding a string costs no allocation of its own, as
// a node-based set's does.
class StringSet {
 public:
  // Adds `key`; returns whether it was not in the set yet.
  bool insert(std::string_view key);

 private:
  struct Slot {
    // A short string's two words (see short_words); a long one's hash and its offset in bytes_.
    std::uint64_t first = 0, second = 0;
    std::size_t size = 0;
    bool used = false;
  };

  static constexpr std::size_t kShort = 16;  // the longest string kept in its slot

  void grow();

  std::string bytes_;
  std::vector<Slot> slots_;  // a power of two of them, at most half used
  std::size_t count_ = 0;
};

// The fence and heading rules, given the lines of a text in order (without their line endings).
// Only a line whose first character after its indentation is a fence mark or "#" changes
// anything here.
class HeadingRules {
 public:
  void take(std::string_view line);
  // Takes a line whose first character after its indentation starts "```" or "~~~", as take()
  // would, without needing the rest of it.
  void take_fence_line() { in_fence_ = !in_fence_; }

  // Whether the lines taken have opened a fence they have not closed: inside, only a fence line
  // changes anything.
  bool in_fence() const { return in_fence_; }
  std::uint64_t headings() const { return headings_; }
  std::uint64_t issues() const { return issues_; }

 private:
  bool in_fence_ = false;
  std::size_t previous_level_ = 0;
  StringSet keys_;
  std::string key_;  // the key of the heading being taken
  std::uint64_t headings_ = 0;
  std::uint64_t issues_ = 0;
};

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

// What the walk over escaped text (escaped_markdown.cc) finds: the counts, or that the text does
// not decode, or that it holds a `\u` escape, which the walk leaves to a full decoding, or, for a
// text that ends at its closing quote, that no such quote came.
struct EscapedWalk {
  enum class Outcome { kCounted, kUndecodable, kNeedsDecoding, kUnclosed };
  Outcome outcome = Outcome::kCounted;
  MarkdownCounts counts;
  std::uint64_t characters = 0;
  std::size_t size = 0;  // the bytes of the text counted: up to its closing quote, if it has one
};

// Where the escaped text given to the walk ends: with the bytes given, or at the first quote in
// them that no backslash escapes, as the string content of a request line does.
enum class EscapedEnd { kAtSize, kAtQuote };

// The one-pass walk over escaped text behind analyze_escaped_markdown and
// analyze_quoted_markdown.
EscapedWalk walk_escaped_markdown(std::string_view escaped, EscapedEnd end = EscapedEnd::kAtSize);

// The same walk with the plain block masks, built for any processor of its kind; on x86-64,
// walk_escaped_markdown takes the AVX2 masks and bit counts wherever the processor has them.
EscapedWalk walk_escaped_markdown_portable(std::string_view escaped,
                                           EscapedEnd end = EscapedEnd::kAtSize);

// The plain twin of analyze_escaped_markdown: the whole text decoded, then the plain line walk
// and the plain count.
EscapedTextAnalysis analyze_escaped_markdown_plain(std::string_view escaped);

// The bytes of one 64-byte block of escaped text that the walk over it needs, as bit masks (bit i
// for byte i).
struct EscapedBlockMasks {
  std::uint64_t backslashes = 0;
  std::uint64_t letters_n = 0;  // "n", a line feed where a backslash escapes it
  std::uint64_t brackets = 0;   // "[", where a task mark may start
  // Bytes a line may start with that could matter to the heading rules: those of kMayMatter but
  // the line feed, and the backslash of an escape; and the quote, which the wide form finds by
  // the same lookups (the walk's own look at a line's first byte turns it away).
  std::uint64_t may_matter = 0;
  std::uint64_t quotes = 0;  // '"', of which the first one not escaped ends a string
};

// What a run of blocks holds as a whole, where no bit of a byte's own is needed: the bytes that
// start a UTF-8 character are only counted, and a raw line feed, which no request line holds but
// the decoder takes, only sends the text to the full decoding.
struct EscapedRunTotals {
  std::uint64_t leads = 0;  // bytes that start a UTF-8 character (all but 80..BF)
  bool raw_line_feed = false;

  friend bool operator==(const EscapedRunTotals&, const EscapedRunTotals&) = default;
};

// The masks of `blocks` blocks from `p` into `out`, byte by byte, and their totals.
EscapedRunTotals escaped_block_masks_plain(const char* p, std::size_t blocks,
                                           EscapedBlockMasks* out);

#if defined(__x86_64__)
// The same, 32 bytes at a time with AVX2 (escaped_markdown_avx2.cc), for at most
// kMaxEscapedRun blocks; call only where frame::has_avx2() holds.
EscapedRunTotals escaped_block_masks_avx2(const char* p, std::size_t blocks,
                                          EscapedBlockMasks* out);
#endif

// The most blocks one call of the masks takes: the AVX2 form counts the leads in byte lanes,
// two a block.
constexpr std::size_t kMaxEscapedRun = 64;

}  // namespace prose_auditor::internal

#endif  // PROSE_AUDITOR_MARKDOWN_ANALYSIS_INTERNAL_H_
