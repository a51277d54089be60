// A Windows console's typed text, read as UTF-16 units and converted to the UTF-8 the loop reads,
// and the same conversion for other UTF-16 text of the system (a command line). The conversion is
// plain code, built and tested on every system.
#ifndef FRAME_CONSOLE_TEXT_H_
#define FRAME_CONSOLE_TEXT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace frame {

// What a console's UTF-16 text carries from one read of it to the next.
struct ConsoleText {
  char16_t pending_surrogate = 0;  // a high surrogate that ended a read, waiting for its low one
  bool at_line_start = true;       // whether the next unit starts a line
  bool ended = false;              // whether the end-of-input keystroke has come
};

// The unit that a console's end-of-input keystroke (Ctrl+Z) types.
inline constexpr char16_t kConsoleEndOfInput = 0x1A;

// Converts `count` UTF-16 units read from a console to UTF-8 at `out`, which has room for three
// bytes a unit and three more, carrying `state` from the read before. Returns the bytes written,
// or nullopt for a lone surrogate, which no UTF-8 text can hold. kConsoleEndOfInput at the start
// of a line ends the text there: `state.ended` is set and nothing from it on is written; in the
// middle of a line it is a character like any other.
[[nodiscard]] std::optional<std::size_t> console_text_to_utf8(const char16_t* units,
                                                              std::size_t count, ConsoleText& state,
                                                              char* out);

// Appends UTF-16 `units` to `out` as UTF-8. A lone surrogate is written as the three bytes its
// number would take, which no valid UTF-8 holds: a later check of the text refuses it, where
// dropping or replacing it would change the text unseen.
void append_utf16_as_utf8(std::string& out, std::u16string_view units);

}  // namespace frame

#endif  // FRAME_CONSOLE_TEXT_H_
