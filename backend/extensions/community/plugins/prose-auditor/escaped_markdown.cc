// The walk over a text that stands escaped inside the request line: one pass over it, 64 bytes
// at a time, up to its closing quote, instead of a decoded copy walked again for the lines, the
// marks and the count. The algorithm is written once here; the masks of each block come from a
// mask finder (escaped_markdown_plain.cc, escaped_markdown_avx2.cc). Its plain twin,
// analyze_escaped_markdown_plain, decodes the text whole and walks it with the plain line walk;
// the tests hold the two to the same results.
//
// Of the escapes a client writes, `\n` ends a line and every other short one (`\"`, `\\`, `\/`,
// `\b`, `\f`, `\r`, `\t`) stands for one byte that can be neither a line feed nor part of a task
// mark, so outside `\u` escapes the lines and marks of the text can be read off its escaped form
// directly. A text with a `\u` escape, or with a raw line feed (which no request line holds), is
// decoded whole and walked as before.
#include "prose-auditor/escaped_markdown.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "frame/cpu_features.h"
#include "frame/json_escape.h"
#include "frame/utf8_text.h"
#include "prose-auditor/escaped_markdown_internal.h"
#include "prose-auditor/heading_rules.h"
#include "prose-auditor/line_rules.h"

namespace prose_auditor {
namespace {

constexpr std::size_t kBlock = internal::kBlock;
// A mark or an escape that starts at the end of a block is read up to two bytes past it.
constexpr std::size_t kLookahead = 2;

// The backslashes of `backslashes` that start an escape, when the block's first byte is already
// escaped (`escaped_first`, 0 or 1) or not: in a run of backslashes every other one does.
std::uint64_t escape_starts(std::uint64_t backslashes, std::uint64_t escaped_first) {
  // Without two backslashes side by side, every one starts an escape but an escaped first byte.
  if ((backslashes & (backslashes << 1)) == 0) return backslashes & ~escaped_first;
  std::uint64_t starts = 0, escaped = escaped_first;
  for (std::uint64_t rest = backslashes; rest != 0; rest &= rest - 1) {
    const std::uint64_t bit = rest & (~rest + 1);
    if ((escaped & bit) != 0) continue;
    starts |= bit;
    escaped |= bit << 1;
  }
  return starts;
}

// The line feeds of `feeds` that end a line holding one of `marks`; `carry` says whether the line
// running into the block holds one already, and is left saying it of the line running out.
// Adding a mark to the complement of the feeds carries it through the bytes behind it up to the
// next line feed, which turns to 1: so the sum's bits at the feeds are exactly those lines' ends.
// A line running in with a mark counts as a mark at the first byte, which is either that line's
// feed or a byte the carry runs through.
std::uint64_t ends_of_marked_lines(std::uint64_t marks, std::uint64_t feeds, bool& carry) {
  const std::uint64_t addend = marks | std::uint64_t{carry};
  const std::uint64_t sum = addend + ~feeds;
  carry = sum < addend;
  return sum & feeds;
}

// Whether the two bytes behind a "[", `behind` (the first in the low half), end a task mark, and
// an open one: what task_mark_at tells of a line, in two compares. "x" and "X" differ only in
// bit 5, which a space has set as well.
constexpr bool ends_a_task_mark(unsigned behind) {
  return (behind | 0x20) == (']' << 8 | 'x') || behind == (']' << 8 | ' ');
}
constexpr bool ends_an_open_task_mark(unsigned behind) { return behind == (']' << 8 | ' '); }

// The compares hold exactly the marks of the line rules, for every two bytes.
static_assert([] {
  for (unsigned behind = 0; behind < 0x10000; ++behind) {
    const auto letter = static_cast<char>(behind & 0xFF);
    const bool closed = (behind >> 8) == ']';
    if (ends_a_task_mark(behind) != (closed && is_task_mark_letter(letter)) ||
        ends_an_open_task_mark(behind) != (closed && letter == kOpenTaskMarkLetter))
      return false;
  }
  return true;
}());

// The letters of the short escapes that stand for one byte other than a line feed, from the
// frame's table of escapes.
constexpr auto kOneByteEscape = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c)
    table[c] = frame::kShortEscapeBytes[c] != 0 && frame::kShortEscapeBytes[c] != '\n';
  return table;
}();

// The walk over the text whose escaped form starts the bytes given and ends at the first quote
// that no backslash escapes, with the masks that `find_masks` finds.
template <internal::MaskFinder find_masks>
class EscapedWalker {
 public:
  explicit EscapedWalker(std::string_view escaped) : escaped_(escaped) {}

  // Inlined into each build of the walk, so that its bit counts take the instruction that build
  // may use.
  [[gnu::always_inline]] internal::EscapedWalk run() {
    // The masks of a run of blocks are found together, then walked while they are fresh: 4 KiB
    // of text and 2.5 KiB of masks, which stay in the first-level cache. Runs as long as the
    // masks allow cost less per block than shorter ones, as each run sums its leads and starts
    // its loops once.
    constexpr std::size_t kRun = internal::kMaxRun;
    internal::EscapedMasks masks[kRun];
    Tally tally;
    // The bytes given; the text ends sooner, at its closing quote.
    const char* const data = escaped_.data();
    const std::size_t size = escaped_.size();
    std::size_t base = 0;
    while (base + kBlock + kLookahead <= size) {
      const std::size_t blocks = std::min(kRun, (size - kLookahead - base) / kBlock);
      const internal::RunTotals totals = find_masks(data + base, blocks, masks);
      if (totals.raw_line_feed) return {internal::EscapedWalk::Outcome::kNeedsDecoding, {}, 0};
      tally.leads += totals.leads;
      const std::size_t counted = base + blocks * kBlock;  // the bytes whose leads are tallied
      for (std::size_t i = 0; i < blocks;) {
        // The plain blocks from here on go through a lean loop, and the block that stops it is
        // taken on its own.
        const std::size_t plain = take_plain_blocks(tally, masks + i, base, blocks - i);
        if (plain == kStopped) return stopped(tally, counted);
        i += plain;
        base += plain * kBlock;
        if (i == blocks) break;
        if (!take_block<true>(tally, masks[i], data + base, base, ~std::uint64_t{0}))
          return stopped(tally, counted);
        ++i;
        base += kBlock;
      }
    }
    // The last bytes go through a zeroed copy, so that nothing is read past the text.
    char tail[2 * kBlock + kLookahead] = {};
    std::memcpy(tail, data + base, size - base);
    const std::size_t tail_blocks = (size - base + kBlock - 1) / kBlock;
    const internal::RunTotals totals = find_masks(tail, tail_blocks, masks);
    if (totals.raw_line_feed) return {internal::EscapedWalk::Outcome::kNeedsDecoding, {}, 0};
    // The zeros behind the text are leads too.
    tally.leads += totals.leads - (tail_blocks * kBlock - (size - base));
    for (std::size_t i = 0; i < tail_blocks; ++i) {
      const std::size_t left = size - base - i * kBlock;
      const std::uint64_t valid =
          left >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
      if (!take_block<true>(tally, masks[i], tail + i * kBlock, base + i * kBlock, valid))
        return stopped(tally, size);
    }
    return {internal::EscapedWalk::Outcome::kUnclosed, {}, 0};
  }

 private:
  // What the walk carries from block to block. It lives in run(), apart from the walker, so that
  // the compiler may keep it in registers across the calls that decode lines.
  struct Tally {
    std::uint64_t lines = 0, tasks = 0, open_tasks = 0;
    std::uint64_t leads = 0;    // bytes that start a character
    std::uint64_t escapes = 0;  // escapes, each two bytes that start characters and decode to one
    bool marked = false;        // whether the line running on holds a mark
    bool open_marked = false;   // whether it holds an open one
    std::uint64_t escaped_next_first = 0;  // 1 when the next block's first byte is escaped
    std::uint64_t line_starts_next_first =
        1;                         // 1 when a line starts at the next block's first byte
    std::uint64_t last_feeds = 0;  // the line feeds of the block taken last
  };

  // What the walk gives when a block has stopped it: why, or the counts of a text whose closing
  // quote the block held. The leads of the bytes from that quote to `counted` were tallied with
  // their run, and are taken back.
  internal::EscapedWalk stopped(Tally& tally, std::size_t counted) {
    if (stopped_.outcome != internal::EscapedWalk::Outcome::kCounted) return stopped_;
    for (std::size_t at = escaped_.size(); at < counted; ++at)
      tally.leads -= !frame::is_continuation_byte(escaped_.data()[at]);
    return counts(tally);
  }

  // The counts of the text once every block of it is taken.
  internal::EscapedWalk counts(Tally& tally) {
    const std::size_t size = escaped_.size();
    // A backslash as the last byte escapes nothing.
    if (tally.escaped_next_first != 0) return {internal::EscapedWalk::Outcome::kUndecodable, {}, 0};

    // A last line without a line feed. The last block taken holds the text's last byte.
    const auto last_byte_is_feed = [&] {
      return (tally.last_feeds >> ((size - 1) % kBlock) & 1) != 0;
    };
    if (size > 0 && !last_byte_is_feed()) {
      ++tally.lines;
      tally.tasks += tally.marked;
      tally.open_tasks += tally.open_marked;
    }
    return {internal::EscapedWalk::Outcome::kCounted,
            {tally.lines, rules_.headings(), tally.tasks, tally.open_tasks, rules_.issues()},
            tally.leads - tally.escapes,
            size};
  }

  static constexpr std::size_t kStopped = ~std::size_t{0};

  // Most blocks are plain: no two backslashes stand side by side in them, and besides `\n`
  // they hold no escapes but those that stand for one byte, and no quote that ends the text.
  // Takes the plain blocks among the `blocks` blocks whose masks are at `masks`, the first at
  // `base` in the text, up to the first block that is not plain; returns how many it took, or
  // kStopped when a line handed to the heading rules stops the walk. It does for them what
  // take_block does, in a loop with few enough values for the compiler to keep them in
  // registers, where take_block's, with its rare cases inline, keeps most of them in memory:
  // the escapes and the line feeds are counted in one word, and the line starts that may
  // matter, which are rare, are gathered without a branch and handed to the rules after the
  // loop, in order. It is a second block path, kept because the microbenchmark shows it pays
  // for more than a twentieth of the whole call (docs/performance.md).
  [[gnu::always_inline]] std::size_t take_plain_blocks(Tally& tally,
                                                       const internal::EscapedMasks* masks,
                                                       std::size_t base, std::size_t blocks) {
    const char* const p = escaped_.data() + base;
    std::uint64_t escaped_first = tally.escaped_next_first;
    std::uint64_t line_starts_first = tally.line_starts_next_first;
    std::uint64_t last_feeds = tally.last_feeds;
    std::uint64_t counts = 0;  // the escapes in the low 32 bits, the line feeds in the high
    std::uint64_t starts_that_matter[internal::kMaxRun];
    std::uint32_t blocks_that_matter[internal::kMaxRun];
    std::size_t matter = 0;
    std::size_t i = 0;
    for (; i < blocks; ++i) {
      const internal::EscapedMasks& m = masks[i];
      const std::uint64_t backslashes = m.backslashes;
      if ((backslashes & (backslashes << 1)) != 0) break;
      const std::uint64_t starts = backslashes & ~escaped_first;
      const std::uint64_t escaped = (starts << 1) | escaped_first;
      if ((m.quotes & ~escaped) != 0) break;
      const std::uint64_t others = escaped & ~m.letters_n;
      if (others != 0 && !one_byte_escapes(others, p + i * kBlock)) break;
      const std::uint64_t feeds = escaped & m.letters_n;
      const std::uint64_t line_starts =
          ((feeds << 1) | line_starts_first) & m.may_matter & ~(feeds >> 1);
      starts_that_matter[matter] = line_starts;
      blocks_that_matter[matter] = static_cast<std::uint32_t>(i);
      matter += line_starts != 0;
      counts += static_cast<std::uint64_t>(__builtin_popcountll(starts)) +
                (static_cast<std::uint64_t>(__builtin_popcountll(feeds)) << 32);
      if ((m.brackets | std::uint64_t{tally.marked}) != 0)
        take_marks(tally, m.brackets, feeds, p + i * kBlock);
      escaped_first = starts >> 63;
      line_starts_first = feeds >> 63;
      last_feeds = feeds;
    }
    tally.escaped_next_first = escaped_first;
    tally.line_starts_next_first = line_starts_first;
    tally.last_feeds = last_feeds;
    tally.escapes += counts & 0xFFFFFFFF;
    tally.lines += counts >> 32;
    for (std::size_t k = 0; k < matter; ++k) {
      const std::size_t block = base + blocks_that_matter[k] * kBlock;
      for (std::uint64_t rest = starts_that_matter[k]; rest != 0; rest &= rest - 1) {
        const std::size_t at = block + static_cast<std::size_t>(__builtin_ctzll(rest));
        if (may_matter(escaped_.data() + at) && !take_line(at)) return kStopped;
      }
    }
    return i;
  }

  // Whether every escape of the block at `p` whose letter is among `others` stands for one byte.
  static bool one_byte_escapes(std::uint64_t others, const char* p) {
    bool all = true;
    for (; others != 0; others &= others - 1)
      all &= kOneByteEscape[static_cast<unsigned char>(p[__builtin_ctzll(others)])];
    return all;
  }

  // Tallies the task lines of a block with `brackets` and line feeds `feeds`, read at `p`.
  [[gnu::always_inline]] static void take_marks(Tally& tally, std::uint64_t brackets,
                                                std::uint64_t feeds, const char* p) {
    // The marks of the block, looked at bracket by bracket: a bracket is rarer than a line, and
    // a mark may run two bytes past the block.
    std::uint64_t marks = 0, open_marks = 0;
    for (std::uint64_t rest = brackets; rest != 0; rest &= rest - 1) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(rest));
      // The two bytes behind the bracket as one number, the first in the low half.
      const unsigned behind = static_cast<unsigned char>(p[at + 1]) |
                              static_cast<unsigned>(static_cast<unsigned char>(p[at + 2])) << 8;
      marks |= std::uint64_t{ends_a_task_mark(behind)} << at;
      open_marks |= std::uint64_t{ends_an_open_task_mark(behind)} << at;
    }
    // Most blocks hold no mark and no line that has one running into them. An open mark is a
    // mark too, so the test of the marks covers both tallies.
    if ((marks | std::uint64_t{tally.marked}) != 0) {
      tally.tasks += static_cast<std::uint64_t>(
          __builtin_popcountll(ends_of_marked_lines(marks, feeds, tally.marked)));
      tally.open_tasks += static_cast<std::uint64_t>(
          __builtin_popcountll(ends_of_marked_lines(open_marks, feeds, tally.open_marked)));
    }
  }

  // Takes the block of escaped text at `p` with its masks; the block starts at `base` in the
  // text, and `valid` has the bits of the bytes that belong to the text. Returns false when the
  // walk stops, with stopped_ saying why, and, when it looks for the closing quote
  // (kLooksForQuote), when the block holds it: then the text is cut there, and the block taken
  // up to it.
  template <bool kLooksForQuote>
  [[gnu::always_inline]] bool take_block(Tally& tally, const internal::EscapedMasks& masks,
                                         const char* p, std::size_t base, std::uint64_t valid) {
    const std::uint64_t escaped_first = tally.escaped_next_first;
    const std::uint64_t starts = escape_starts(masks.backslashes & valid, escaped_first);
    const std::uint64_t escaped = (starts << 1) | escaped_first;
    tally.escaped_next_first = starts >> 63;

    const std::uint64_t feeds = escaped & masks.letters_n;
    // The other escapes are few: each is checked on its own, in order. An escape whose letter
    // lies past the text, which only its last block can hold, is cut off: its letter is a zero of
    // the copy, and does not decode. The quotes that no backslash escapes join them: the first
    // one ends the text, and no escape or cut-off one after it matters.
    std::uint64_t others = escaped & ~masks.letters_n;
    if constexpr (kLooksForQuote) others |= masks.quotes & ~escaped;
    for (std::uint64_t other = others; other != 0; other &= other - 1) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(other));
      const char letter = p[at];
      if constexpr (kLooksForQuote) {
        if (letter == '"' && (escaped >> at & 1) == 0) {
          escaped_ = escaped_.substr(0, base + at);
          found_quote_ = true;
          tally.escaped_next_first = escaped_first;
          // A quote that starts the block leaves nothing of it to take.
          if (at != 0)
            take_block<false>(tally, masks, p, base, valid & ((std::uint64_t{1} << at) - 1));
          return false;
        }
      }
      if (letter == 'u') return stop(internal::EscapedWalk::Outcome::kNeedsDecoding);
      if (!frame::short_escape_byte(letter))
        return stop(internal::EscapedWalk::Outcome::kUndecodable);
    }

    // Lines that start here and may matter to the heading rules are decoded and handed to them
    // before the block's lines are counted; they are rare. A line that starts with the backslash
    // of a `\n` is empty, and needs no look when its letter is in the block.
    const std::uint64_t line_starts = ((feeds << 1) | tally.line_starts_next_first) & valid;
    tally.line_starts_next_first = feeds >> 63;
    for (std::uint64_t rest = line_starts & masks.may_matter & ~(feeds >> 1); rest != 0;
         rest &= rest - 1) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(rest));
      if (may_matter(p + at) && !take_line(base + at)) return false;
    }

    const auto count = [](std::uint64_t bits) {
      return static_cast<std::uint64_t>(__builtin_popcountll(bits));
    };
    tally.lines += count(feeds);
    take_marks(tally, masks.brackets & valid, feeds, p);
    tally.escapes += count(starts);
    tally.last_feeds = feeds;
    return true;
  }

  // Whether the line whose escaped form starts at `p` (with a byte after it) may start with a
  // fence mark, "#" or white space once decoded. A `\n` starts an empty line; another short
  // escape matters as the byte it stands for; a `\u` escape, or what is no escape, may.
  static bool may_matter(const char* p) {
    if (*p != '\\') return kRuleLineStarts[static_cast<unsigned char>(*p)];
    const std::optional<char> byte = frame::short_escape_byte(p[1]);
    return !byte || (*byte != '\n' && kRuleLineStarts[static_cast<unsigned char>(*byte)]);
  }

  // Takes the line that starts at `start` in the escaped text for the heading rules. The lines
  // the rules would pass by are told here, inline in the walk, and only the others are handed
  // over by a call. Returns false when the walk must stop there.
  [[gnu::always_inline]] bool take_line(std::size_t start) {
    const std::size_t size = escaped_.size();
    // Most such lines are indented code or comments in fenced code, which the rules tell by
    // their first character after spaces and tabs, as they tell a fence line by its first
    // three. An escape there is told only once decoded.
    std::size_t first = start;
    while (first < size && (escaped_[first] == ' ' || escaped_[first] == '\t')) ++first;
    const std::string_view from_first = escaped_.substr(first);
    if (!from_first.starts_with('\\')) {
      switch (rules_.look_at(from_first)) {
        case LineStart::kChangesNothing:
          return true;
        case LineStart::kFence:
          rules_.take_fence_line();
          return true;
        case LineStart::kUndecided:
          break;
      }
    }
    return hand_over_line(start);
  }

  // Hands the line that starts at `start` in the escaped text to the heading rules, decoded. A
  // line without escapes but the `\n` that ends it, as most are, is handed on where it stands.
  // Returns false when the walk must stop there. Kept out of the walk, so that what it needs
  // does not crowd the walk's registers.
  [[gnu::noinline]] bool hand_over_line(std::size_t start) {
    const std::size_t size = escaped_.size();
    line_.clear();
    bool decoded = false;  // whether the line is being decoded into line_
    std::size_t at = start, end = size;
    bool ended_by_feed = false;
    while (at < size) {
      const std::size_t backslash = next_backslash(at);
      if (backslash == size) break;
      if (escaped_[backslash] == '"') {
        end = backslash;
        break;
      }
      if (backslash + 1 == size) return stop(internal::EscapedWalk::Outcome::kUndecodable);
      const char letter = escaped_[backslash + 1];
      if (letter == 'n') {
        end = backslash;
        ended_by_feed = true;
        break;
      }
      if (letter == 'u') return stop(internal::EscapedWalk::Outcome::kNeedsDecoding);
      const std::optional<char> byte = frame::short_escape_byte(letter);
      if (!byte) return stop(internal::EscapedWalk::Outcome::kUndecodable);
      line_.append(escaped_, at, backslash - at).push_back(*byte);
      decoded = true;
      at = backslash + 2;
    }
    std::string_view line = escaped_.substr(start, end - start);
    if (decoded) line = line_.append(escaped_, at, end - at);
    rules_.take(line_without_ending(line, ended_by_feed));
    return true;
  }

  // The position of the first backslash at or after `at`, or the size of the text. Before the
  // closing quote is found, a line may run up to it: the first quote that no escape takes is
  // it, and its position is given when it comes first.
  std::size_t next_backslash(std::size_t at) const {
    const auto position = [&](const void* found, std::size_t otherwise) {
      return found == nullptr
                 ? otherwise
                 : static_cast<std::size_t>(static_cast<const char*>(found) - escaped_.data());
    };
    const std::size_t size = escaped_.size();
    const std::size_t backslash =
        position(std::memchr(escaped_.data() + at, '\\', size - at), size);
    if (found_quote_) return backslash;
    return position(std::memchr(escaped_.data() + at, '"', backslash - at), backslash);
  }

  bool stop(internal::EscapedWalk::Outcome outcome) {
    stopped_ = {outcome, {}, 0};
    return false;
  }

  std::string_view escaped_;  // cut at the closing quote once the walk finds it
  bool found_quote_ = false;  // whether the walk has found the closing quote
  HeadingRules rules_;
  std::string line_;  // the decoded line handed to the rules
  internal::EscapedWalk stopped_;
};

}  // namespace

std::optional<EscapedTextAnalysis> analyze_quoted_markdown(std::string_view rest) {
  const internal::EscapedWalk walk = internal::walk_quoted_markdown(rest);
  if (walk.outcome != internal::EscapedWalk::Outcome::kCounted) return std::nullopt;
  return EscapedTextAnalysis{walk.counts, walk.characters};
}

namespace internal {

#if defined(__x86_64__)
namespace {

// The walk with the AVX2 masks, its bit counts taking the POPCNT instruction.
__attribute__((target("avx2,popcnt"))) EscapedWalk walk_with_avx2(std::string_view rest) {
  return EscapedWalker<find_escaped_masks_avx2>(rest).run();
}

}  // namespace
#endif

EscapedWalk walk_quoted_markdown(std::string_view rest) {
#if defined(__x86_64__)
  if (frame::has_avx2()) return walk_with_avx2(rest);
#endif
  return walk_quoted_markdown_portable(rest);
}

EscapedWalk walk_quoted_markdown_portable(std::string_view rest) {
  return EscapedWalker<find_escaped_masks_plain>(rest).run();
}

}  // namespace internal

}  // namespace prose_auditor
