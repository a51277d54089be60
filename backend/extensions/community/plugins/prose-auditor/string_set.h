// The set of heading keys seen in a text, for telling duplicate headings: strings found through
// an open-addressing table that allocates nothing of its own for a string added.
#ifndef PROSE_AUDITOR_STRING_SET_H_
#define PROSE_AUDITOR_STRING_SET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prose_auditor {

// A set of strings. A string of up to 16 bytes, as most heading keys are, is kept in its slot and
// compared there as two words; a longer one is kept end to end with the others in one buffer.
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

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_STRING_SET_H_
