// The wide twin of find_escaped_masks_plain (escaped_markdown_plain.cc): a block's bytes of
// interest to the walk over escaped text, found 32 bytes at a time with AVX2, for x86-64 processors
// that have it (checked at run time). The tests hold the two to the same masks and totals and run
// the walk with each; the arm64 build runs the plain masks alone through the same tests.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/avx2_internal.h"
#include "prose-auditor/escaped_markdown_internal.h"
#include "prose-auditor/heading_rules.h"

namespace prose_auditor::internal {
namespace {

using frame::avx2::bits_of;
using frame::avx2::load;

__attribute__((target("avx2"))) __m256i equal(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

// The bytes of EscapedMasks::may_matter, told by two 16-entry lookups, one by each half of
// the byte: every high half that has members gets a bit of its own, and the entry of a low half
// has the bits of the high halves it makes a member with. A byte is a member when its two
// entries share a bit. The quote has the last bit to itself, so that the same lookups give the
// quotes as the bytes whose shared bits have the high bit set.
struct NibbleTables {
  std::uint8_t high[16] = {};
  std::uint8_t low[16] = {};
};

constexpr std::uint8_t kQuoteBit = 0x80;

constexpr NibbleTables kRuleLineStartTables = [] {
  const auto member = [](int byte) {
    return byte == '\\' || (byte != '\n' && kRuleLineStarts[static_cast<std::size_t>(byte)]);
  };
  NibbleTables tables;
  int bits = 0;
  for (int high = 0; high < 16; ++high) {
    for (int low = 0; low < 16; ++low) {
      if (!member(high << 4 | low)) continue;
      if (tables.high[high] == 0) tables.high[high] = static_cast<std::uint8_t>(1 << bits++);
      tables.low[low] |= tables.high[high];
    }
  }
  // Seven bits are enough for up to seven high halves with members; the eighth is the quote's.
  if (bits > 7) throw "too many high halves for the bits beside the quote's";
  tables.high['"' >> 4] |= kQuoteBit;
  tables.low['"' & 0x0F] |= kQuoteBit;
  return tables;
}();

// The bits of the bytes of `bytes` that are members of may_matter, and of the quotes among them.
struct MayMatterBits {
  std::uint32_t members, quotes;
};

__attribute__((target("avx2"))) MayMatterBits may_matter_bits(__m256i bytes) {
  const __m256i shared =
      _mm256_and_si256(_mm256_shuffle_epi8(frame::avx2::nibble_table(kRuleLineStartTables.high),
                                           frame::avx2::high_nibbles(bytes)),
                       _mm256_shuffle_epi8(frame::avx2::nibble_table(kRuleLineStartTables.low),
                                           frame::avx2::low_nibbles(bytes)));
  return {~bits_of(_mm256_cmpeq_epi8(shared, _mm256_setzero_si256())), bits_of(shared)};
}

// Stores the 32 bits of `bits` as half `half` of the 64-bit mask at `mask` (x86-64 is little-
// endian): two stores cost less than joining the halves first.
void store_half(std::uint64_t& mask, std::size_t half, std::uint32_t bits) {
  std::memcpy(reinterpret_cast<char*>(&mask) + 4 * half, &bits, sizeof bits);
}

}  // namespace

__attribute__((target("avx2"))) RunTotals find_escaped_masks_avx2(const char* p, std::size_t blocks,
                                                                  EscapedMasks* out) {
  // Each byte lane of `leads` counts the leads it has seen, two a block, so a run of up to
  // kMaxRun blocks stays below 256; `feeds` gathers the raw line feeds.
  __m256i leads = _mm256_setzero_si256(), feeds = _mm256_setzero_si256();
  for (std::size_t block = 0; block < blocks; ++block, p += kBlock) {
    EscapedMasks& masks = out[block];
    for (std::size_t half = 0; half < 2; ++half) {
      const char* const at = p + 32 * half;
      const __m256i bytes = load(at);
      store_half(masks.backslashes, half, bits_of(equal(bytes, '\\')));
      store_half(masks.letters_n, half, bits_of(equal(bytes, 'n')));
      store_half(masks.brackets, half, bits_of(equal(bytes, '[')));
      const MayMatterBits may_matter = may_matter_bits(bytes);
      store_half(masks.may_matter, half, may_matter.members);
      store_half(masks.quotes, half, may_matter.quotes);
      leads = frame::avx2::count_leads(leads, bytes);
      feeds = _mm256_or_si256(feeds, equal(bytes, '\n'));
    }
  }
  return {frame::avx2::sum_of_lanes(leads), bits_of(feeds) != 0};
}

}  // namespace prose_auditor::internal

#endif  // __x86_64__
