/*
 * Converts UTF-16 to UTF-8 in two ways that share the surrogate tests and the pair arithmetic. The
 * console form works read by read, carries its place in the caller's state and refuses a lone
 * surrogate; the appending form takes whole text and lets one through.
 */
#include "frame/console_text.h"

#include "frame/utf8_text.h"

namespace frame {
namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point of a surrogate pair.
char32_t from_pair(char32_t high, char32_t low) {
  // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace

std::optional<std::size_t> console_text_to_utf8(const char16_t* units, std::size_t count,
                                                ConsoleText& state, char* out) {
  char* const start = out;
  std::size_t k = 0;
  char32_t high = state.pending_surrogate;
  // Stored again after the loop if still unpaired, so an empty read keeps it waiting.
  state.pending_surrogate = 0;
  for (; k < count && !state.ended; ++k) {
    const char16_t unit = units[k];
    if (high != 0) {
      if (!is_low_surrogate(unit)) return std::nullopt;
      out += encode_utf8(from_pair(high, unit), out);
      high = 0;
      state.at_line_start = false;
      continue;
    }
    if (is_low_surrogate(unit)) return std::nullopt;
    if (is_high_surrogate(unit)) {
      high = unit;
      continue;
    }
    if (unit == kConsoleEndOfInput && state.at_line_start) {
      state.ended = true;
      break;
    }
    out += encode_utf8(unit, out);
    // Only the line feed counts, so Ctrl+Z between `\r` and `\n` is ordinary text.
    state.at_line_start = unit == u'\n';
  }
  // A high surrogate that ends the read waits for the next one.
  if (high != 0) state.pending_surrogate = static_cast<char16_t>(high);
  return static_cast<std::size_t>(out - start);
}

void append_utf16_as_utf8(std::string& out, std::u16string_view units) {
  for (std::size_t k = 0; k < units.size(); ++k) {
    char32_t c = units[k];
    if (is_high_surrogate(c) && k + 1 < units.size() && is_low_surrogate(units[k + 1]))
      c = from_pair(c, units[++k]);
    append_utf8(out, c);
  }
}

}  // namespace frame
