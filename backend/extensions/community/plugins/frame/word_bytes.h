// Eight bytes read as one word, and the bytes of such a word found by arithmetic on all eight at
// once: the word tricks that the quoting, the UTF-8 checks, the lower-casing and the heading
// keys share.
#ifndef FRAME_WORD_BYTES_H_
#define FRAME_WORD_BYTES_H_

#include <cstdint>
#include <cstring>

namespace frame {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Returns the eight bytes at `p` as one word, the first in its lowest byte on a little-endian
// processor.
inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Returns the four bytes at `p` in the low half of a word.
inline std::uint64_t load_half_word(const char* p) {
  std::uint32_t half;
  std::memcpy(&half, p, sizeof half);
  return half;
}

// Returns the high bit of each byte of `word` that is below `n` (at most 0x80), with no carry
// from one byte to the next but a borrow: a byte just above a marked one may be marked too, so
// the marks tell whether there is such a byte, not always which it is.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned char n) {
  return (word - kEachByte * n) & ~word & kHighBits;
}

// Returns the high bits of the bytes of `word` equal to `c`, as bytes_below marks them.
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) {
  return bytes_below(word ^ (kEachByte * c), 1);
}

}  // namespace frame

#endif  // FRAME_WORD_BYTES_H_
