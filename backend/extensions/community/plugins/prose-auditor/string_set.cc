// Short keys are hashed and compared as two words read inside them, with no byte loop and no
// copy; long keys are hashed eight bytes at a time.
#include "prose-auditor/string_set.h"

#include <algorithm>

#include "frame/word_bytes.h"

namespace prose_auditor {
namespace {

constexpr std::uint64_t kFactor = 0x9E3779B97F4A7C15ULL;

// Two words that tell apart the strings of one size up to 16 bytes: from 8 bytes on, the first
// eight and the last eight, which overlap below 16; from 4, the first four and the last four;
// below, the first, middle and last byte, which are all there are. Every byte read lies inside
// the string.
struct ShortWords {
  std::uint64_t first = 0, second = 0;
};

ShortWords short_words(std::string_view key) {
  const char* const p = key.data();
  const std::size_t n = key.size();
  if (n >= 8) return {frame::load_word(p), frame::load_word(p + n - 8)};
  if (n >= 4) return {frame::load_half_word(p) | frame::load_half_word(p + n - 4) << 32, 0};
  if (n == 0) return {};
  const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return {byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16, 0};
}

// The hash of a short string from its words; the high bits, which every byte reaches, are folded
// down for the table's low bits.
std::size_t short_hash(const ShortWords& words, std::size_t size) {
  const std::uint64_t hash = ((words.first ^ size) * kFactor ^ words.second) * kFactor;
  return static_cast<std::size_t>(hash ^ hash >> 32);
}

// A hash of a long string, eight bytes at a time: each word is mixed in with a multiplication.
std::size_t long_hash(std::string_view key) {
  std::uint64_t hash = key.size() * kFactor;
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) hash = (hash ^ frame::load_word(key.data() + i)) * kFactor;
  hash = (hash ^ frame::load_word(key.data() + key.size() - 8)) * kFactor;  // the last bytes, again
  return static_cast<std::size_t>(hash ^ hash >> 32);
}

}  // namespace

bool StringSet::insert(std::string_view key) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const std::size_t last = slots_.size() - 1;
  if (key.size() <= kShort) {
    const ShortWords words = short_words(key);
    for (std::size_t at = short_hash(words, key.size()) & last;; at = (at + 1) & last) {
      Slot& slot = slots_[at];
      if (!slot.used) {
        slot = {words.first, words.second, key.size(), true};
        ++count_;
        return true;
      }
      if (slot.size == key.size() && slot.first == words.first && slot.second == words.second)
        return false;
    }
  }
  const std::size_t hash = long_hash(key);
  for (std::size_t at = hash & last;; at = (at + 1) & last) {
    Slot& slot = slots_[at];
    if (!slot.used) {
      slot = {hash, bytes_.size(), key.size(), true};
      bytes_.append(key);
      ++count_;
      return true;
    }
    if (slot.size == key.size() && slot.first == hash &&
        std::string_view(bytes_).substr(slot.second, slot.size) == key)
      return false;
  }
}

void StringSet::grow() {
  // Room for 128 strings from the start, as many as the headings of a long note. The buffer of
  // long strings grows as they come: most keys are short and need none.
  std::vector<Slot> old(std::max<std::size_t>(256, 2 * slots_.size()));
  old.swap(slots_);
  const std::size_t last = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    const std::size_t hash = slot.size <= kShort ? short_hash({slot.first, slot.second}, slot.size)
                                                 : static_cast<std::size_t>(slot.first);
    std::size_t at = hash & last;
    while (slots_[at].used) at = (at + 1) & last;
    slots_[at] = slot;
  }
}

}  // namespace prose_auditor
