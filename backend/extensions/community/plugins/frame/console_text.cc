/*
 * Converts UTF-16 units to UTF-8 in one pass, while the caller's state carries a split surrogate
 * pair, the line position and the end of input between calls.
 */
#include "frame/console_text.h"

#include "frame/utf8_text.h"

namespace frame {

std::optional<std::size_t> console_text_to_utf8(const char16_t* units, std::size_t count,
                                                ConsoleText& state, char* out) {
  char* const start = out;
  std::size_t k = 0;
  char32_t high = state.pending_surrogate;
  state.pending_surrogate = 0;
  // Once the text has ended, later calls write nothing and return 0.
  for (; k < count && !state.ended; ++k) {
    const char16_t unit = units[k];
    if (high != 0) {
      if (unit < 0xDC00 || unit > 0xDFFF) return std::nullopt;
      // Each half gives ten bits: D83D DE00 makes 0x10000 + 0xF400 + 0x200 = 0x1F600.
      out += encode_utf8(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), out);
      high = 0;
      state.at_line_start = false;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // at_line_start can wait, as the next unit must complete the pair.
      high = unit;
      continue;
    }
    if (unit == kConsoleEndOfInput && state.at_line_start) {
      state.ended = true;
      break;
    }
    out += encode_utf8(unit, out);
    state.at_line_start = unit == u'\n';
  }
  // A high surrogate that ends the read waits for the next one.
  if (high != 0) state.pending_surrogate = static_cast<char16_t>(high);
  return static_cast<std::size_t>(out - start);
}

}  // namespace frame
