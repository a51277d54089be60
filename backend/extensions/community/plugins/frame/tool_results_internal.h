// The machinery of the tool success writer (tool_results.h), inline for its calls in the tools'
// templates: a text written through a pointer into room made beforehand, and small numbers
// packed into one word.
#ifndef FRAME_TOOL_RESULTS_INTERNAL_H_
#define FRAME_TOOL_RESULTS_INTERNAL_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace frame::internal {

// A text that grows by writes through a pointer into room made beforehand. A write of a size
// known when compiling copies a whole array, in a few moves, even past the bytes it keeps: the
// room behind them is overwritten by the next write.
class GrowingText {
 public:
  template <std::size_t Size>
  void put_fixed(const char* bytes, std::size_t kept) {
    make_room(Size);
    std::memcpy(room_.get() + size_, bytes, Size);
    size_ += kept;
  }
  // The `kept` bytes of `word` from its lowest up, with one store of all eight.
  void put_word(std::uint64_t word, std::size_t kept) {
    make_room(sizeof word);
    std::memcpy(room_.get() + size_, &word, sizeof word);
    size_ += kept;
  }
  void put(std::string_view bytes) {
    make_room(bytes.size());
    std::memcpy(room_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  // The bytes already written from `begin` to `end`, once more at the end.
  void put_again(std::size_t begin, std::size_t end) {
    make_room(end - begin);
    std::memcpy(room_.get() + size_, room_.get() + begin, end - begin);
    size_ += end - begin;
  }
  [[nodiscard]] std::string_view view() const { return {room_.get(), size_}; }
  [[nodiscard]] std::size_t size() const { return size_; }
  void make_room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
  }

 private:
  void grow(std::size_t bytes);

  // Written up to size_, the rest room for what comes; never cleared, since every byte that is
  // read has been written.
  std::unique_ptr<char[]> room_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// The two digits of each number below 100 in ASCII, the first in the low byte.
inline constexpr std::array<std::uint16_t, 100> kDigitPairs = [] {
  std::array<std::uint16_t, 100> pairs{};
  for (unsigned n = 0; n < 100; ++n)
    pairs[n] = static_cast<std::uint16_t>(('0' + n / 10) | ('0' + n % 10) << 8);
  return pairs;
}();

// A number's decimal digits in one word, the first in its lowest byte; length 0 when the number
// is not packed so.
struct PackedDigits {
  std::uint64_t word = 0;
  std::size_t length = 0;
};

// Packs a number below 10^4, as most numbers of a tool's result are, from two pairs of digits
// with the leading zeros shifted out: stored whole, the word is not read back before the
// processor has merged small stores, as digits written one by one into a buffer would be.
inline PackedDigits pack_small_number(std::uint64_t value) {
  if (std::endian::native != std::endian::little || value >= 10'000) return {};
  const std::size_t length = 1 + (value >= 10) + (value >= 100) + (value >= 1000);
  const std::uint64_t four = kDigitPairs[value / 100] | std::uint64_t{kDigitPairs[value % 100]}
                                                            << 16;
  return {four >> (8 * (4 - length)), length};
}

}  // namespace frame::internal

#endif  // FRAME_TOOL_RESULTS_INTERNAL_H_
