// Full lowercase mapping over the generated tables. Σ is the only character whose mapping
// depends on its neighbours: it becomes ς at the end of a word, σ elsewhere.
#include "prose-auditor/lowercase.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "frame/utf8_text.h"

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

// Which blocks of 64 code points hold a character with a simple lowercase mapping, worked out
// from the table when compiling: a key in Chinese, say, then never searches the table at all.
constexpr std::size_t kPageBits = 6;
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

// The simple lowercase mapping of `code_point`, or `code_point` itself when it has none.
char32_t simple_lowercase(char32_t code_point) {
  const std::uint32_t page = code_point >> kPageBits;
  if ((kPagesWithMappings[page / 64] >> (page % 64) & 1) == 0) return code_point;
  const auto* it =
      std::upper_bound(std::begin(kLowercaseRuns), std::end(kLowercaseRuns), code_point,
                       [](char32_t c, const LowercaseRun& run) { return c < run.first; });
  if (it == std::begin(kLowercaseRuns)) return code_point;
  const LowercaseRun& run = *std::prev(it);
  const char32_t offset = code_point - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return code_point;
  return static_cast<char32_t>(static_cast<std::int32_t>(code_point) + run.delta);
}

// Appends the lowercase of `c`, any character but Σ.
void append_lowercase(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    return;
  }
  const auto* special = std::find_if(std::begin(kSpecialLowercase), std::end(kSpecialLowercase),
                                     [c](const SpecialLowercase& s) { return s.code_point == c; });
  if (special != std::end(kSpecialLowercase)) {
    out.append(special->lower);
    return;
  }
  frame::append_utf8(out, simple_lowercase(c));
}

}  // namespace

std::string to_lowercase(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
  }
  std::string out;
  out.reserve(text.size());

  // Without a Σ every character maps on its own, and the text is mapped as it is decoded.
  constexpr std::string_view kCapitalSigmaUtf8 = "\u03A3";
  if (text.find(kCapitalSigmaUtf8) == std::string_view::npos) {
    for (std::size_t pos = 0; pos < text.size();)
      append_lowercase(out, frame::next_code_point(text, pos));
    return out;
  }

  std::vector<char32_t> code_points;
  code_points.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();)
    code_points.push_back(frame::next_code_point(text, pos));
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    const char32_t c = code_points[i];
    if (c == kCapitalSigma) {
      frame::append_utf8(out, is_final_sigma(code_points, i) ? kSmallFinalSigma : kSmallSigma);
    } else {
      append_lowercase(out, c);
    }
  }
  return out;
}

}  // namespace prose_auditor
