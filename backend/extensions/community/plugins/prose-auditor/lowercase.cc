// Full lowercase mapping over the generated tables. Σ is the only character whose mapping
// depends on its neighbours: it becomes ς at the end of a word, σ elsewhere.
#include "prose-auditor/lowercase.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "frame/utf8_text.h"
#include "frame/word_bytes.h"

namespace prose_auditor {
namespace {

struct LowercaseRun {
  char32_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
};

struct SpecialLowercase {
  char32_t code_point;
  std::string_view lower;
};

struct CodePointRange {
  char32_t first, last;
};

#include "prose-auditor/lowercase_table.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kSmallFinalSigma = 0x03C2;

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t code_point) {
  const auto* it =
      std::upper_bound(std::begin(ranges), std::end(ranges), code_point,
                       [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return it != std::begin(ranges) && code_point <= std::prev(it)->last;
}

bool is_cased(char32_t c) { return in_ranges(kCasedRanges, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(kCaseIgnorableRanges, c); }

// Whether a cased character comes first when walking from `code_points[from]` in steps of `step`
// (+1 or -1) over case-ignorable characters.
bool cased_letter_beside(const std::vector<char32_t>& code_points, std::ptrdiff_t from,
                         std::ptrdiff_t step) {
  for (std::ptrdiff_t i = from; i >= 0 && i < static_cast<std::ptrdiff_t>(code_points.size());
       i += step) {
    const char32_t c = code_points[static_cast<std::size_t>(i)];
    if (is_case_ignorable(c)) continue;
    return is_cased(c);
  }
  return false;
}

bool is_final_sigma(const std::vector<char32_t>& code_points, std::size_t at) {
  const auto i = static_cast<std::ptrdiff_t>(at);
  return cased_letter_beside(code_points, i - 1, -1) && !cased_letter_beside(code_points, i + 1, 1);
}

// Which blocks of 32 code points hold a character with a simple lowercase mapping, worked out
// from the table when compiling: a key in Chinese, say, then never searches the table at all.
// Blocks this small also tell the small Latin letters with accents (U+00E0..U+00FF) and the
// fullwidth colon of Chinese headings (U+FF1A) from the capitals beside them.
constexpr std::size_t kPageBits = 5;
constexpr auto kPagesWithMappings = [] {
  std::array<std::uint64_t, (0x110000 >> kPageBits) / 64> pages{};
  for (const LowercaseRun& run : kLowercaseRuns) {
    for (std::uint32_t i = 0; i < run.count; ++i) {
      const std::uint32_t page = (run.first + i * run.stride) >> kPageBits;
      pages[page / 64] |= std::uint64_t{1} << (page % 64);
    }
  }
  return pages;
}();

// Whether the block of `code_point` holds a character with a lowercase mapping. U+0130, the one
// with a mapping to several characters, lies in such a block too.
bool may_have_mapping(char32_t code_point) {
  const std::uint32_t page = code_point >> kPageBits;
  return (kPagesWithMappings[page / 64] >> (page % 64) & 1) != 0;
}

// The simple lowercase mappings of the Latin letters, U+0000..U+024F, looked up directly: they
// are the most common characters with a mapping, and a search of the runs would take a dozen
// steps for each.
constexpr char32_t kLatinEnd = 0x250;
constexpr auto kLatinLowercase = [] {
  std::array<char16_t, kLatinEnd> table{};
  for (char32_t c = 0; c < kLatinEnd; ++c) table[c] = static_cast<char16_t>(c);
  for (const LowercaseRun& run : kLowercaseRuns) {
    for (std::uint32_t i = 0; i < run.count; ++i) {
      const char32_t c = run.first + i * run.stride;
      if (c >= kLatinEnd) continue;
      const auto lower = static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
      if (lower > 0xFFFF) throw "a Latin letter whose lowercase lies beyond U+FFFF";
      table[c] = static_cast<char16_t>(lower);
    }
  }
  return table;
}();

// The simple lowercase mapping of `code_point`, or `code_point` itself when it has none.
char32_t simple_lowercase(char32_t code_point) {
  if (code_point < kLatinEnd) return kLatinLowercase[code_point];
  if (!may_have_mapping(code_point)) return code_point;
  const auto* it =
      std::upper_bound(std::begin(kLowercaseRuns), std::end(kLowercaseRuns), code_point,
                       [](char32_t c, const LowercaseRun& run) { return c < run.first; });
  if (it == std::begin(kLowercaseRuns)) return code_point;
  const LowercaseRun& run = *std::prev(it);
  const char32_t offset = code_point - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return code_point;
  return static_cast<char32_t>(static_cast<std::int32_t>(code_point) + run.delta);
}

// The lowercase of `c`, any character but Σ: whether it differs from `c`, and if so either the
// UTF-8 of a mapping to several characters (U+0130's) or the one character it maps to.
struct Lowercase {
  bool changes = false;
  std::string_view special;  // the UTF-8 of a mapping to several characters
  char32_t simple = 0;
};

Lowercase lowercase_of(char32_t c) {
  if (c < 0x80) return {c >= 'A' && c <= 'Z', {}, c + ('a' - 'A')};
  const auto* special = std::find_if(std::begin(kSpecialLowercase), std::end(kSpecialLowercase),
                                     [c](const SpecialLowercase& s) { return s.code_point == c; });
  if (special != std::end(kSpecialLowercase)) return {true, special->lower, 0};
  const char32_t lower = simple_lowercase(c);
  return {lower != c, {}, lower};
}

void append(std::string& out, const Lowercase& lower) {
  if (!lower.special.empty()) {
    out.append(lower.special);
  } else {
    frame::append_utf8(out, lower.simple);
  }
}

// Eight bytes at a time: in a word of ASCII bytes, adding 0x3F to each sets its high bit from "A"
// up, and adding 0x25 from "Z" + 1 up, without a carry from one byte to the next, so the bits the
// two sums differ in mark the capitals.
bool lowercase_ascii(std::string_view text, char* out) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = frame::load_word(text.data() + i);
    if ((word & frame::kHighBits) != 0) return false;
    const std::uint64_t capitals =
        ((word + frame::kEachByte * (0x80 - 'A')) ^ (word + frame::kEachByte * (0x80 - 'Z' - 1))) &
        frame::kHighBits;
    word |= capitals >> 2;  // 0x80 >> 2 is the 0x20 between a capital and its small letter
    std::memcpy(out + i, &word, sizeof word);
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return false;
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return true;
}

}  // namespace

std::string to_lowercase(std::string_view text) {
  std::string out;
  append_lowercase(out, text);
  return out;
}

void append_lowercase(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  if (lowercase_ascii(text, out.data() + start)) return;
  out.resize(start);

  // Until a Σ turns up every character maps on its own, and the text is mapped as it is decoded.
  // Characters that map to themselves, like every Chinese one, are copied in runs as they stand.
  std::size_t run = 0;  // where the characters not appended yet start
  bool sigma = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = frame::next_code_point(text, pos);
    // Small letters, digits and the rest of ASCII but the capitals, and every character of a
    // block without mappings, stay in the run.
    if (c < 0x80 ? (c < 'A' || c > 'Z') : !may_have_mapping(c)) continue;
    sigma = c == kCapitalSigma;
    if (sigma) break;
    const Lowercase lower = lowercase_of(c);
    if (!lower.changes) continue;
    out.append(text, run, at - run);
    append(out, lower);
    run = pos;
  }
  if (!sigma) {
    out.append(text, run);
    return;
  }

  out.resize(start);
  std::vector<char32_t> code_points;
  std::vector<std::size_t> starts;
  code_points.reserve(text.size());
  starts.reserve(text.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    code_points.push_back(frame::next_code_point(text, pos));
  }
  starts.push_back(text.size());
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    const char32_t c = code_points[i];
    if (c == kCapitalSigma) {
      frame::append_utf8(out, is_final_sigma(code_points, i) ? kSmallFinalSigma : kSmallSigma);
    } else {
      const Lowercase lower = lowercase_of(c);
      if (lower.changes) {
        append(out, lower);
      } else {
        out.append(text, starts[i], starts[i + 1] - starts[i]);
      }
    }
  }
}

std::string_view HeadingKey::of(std::string_view after_marks) {
  // A heading's text starts with the space behind its marks, passed over here so that the
  // trimming can tell the usual plain ASCII character behind it without decoding anything. What
  // the "#" are taken from has no white space at its start, so only its end is trimmed again.
  while (after_marks.starts_with(' ')) after_marks.remove_prefix(1);
  std::string_view text = frame::trim_white_space(after_marks);
  while (text.ends_with('#')) text.remove_suffix(1);
  text = frame::trim_trailing_white_space(text);
  if (text.size() <= sizeof ascii_ && lowercase_ascii(text, ascii_))
    return std::string_view(ascii_, text.size());
  room_.clear();
  append_lowercase(room_, text);
  return room_;
}

}  // namespace prose_auditor
