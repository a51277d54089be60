// Lower-casing of heading keys with the default full lowercase mapping of Unicode, the same for
// every locale, from tables generated from the Unicode Character Database.
#ifndef PROSE_AUDITOR_LOWERCASE_H_
#define PROSE_AUDITOR_LOWERCASE_H_

#include <string>
#include <string_view>

namespace prose_auditor {

// Returns `text` (valid UTF-8) in lower case: the simple lowercase mappings, the unconditional
// multi-character ones (U+0130 becomes U+0069 U+0307) and the Final_Sigma rule for U+03A3.
[[nodiscard]] std::string to_lowercase(std::string_view text);

// Appends the lower case of `text` to `out`, as to_lowercase gives it; a caller that keeps `out`
// from one text to the next lower-cases without allocating.
void append_lowercase(std::string& out, std::string_view text);

// Writes the lower case of `text` to `out`, which has room for text.size() bytes, when `text` is
// ASCII, and returns true; returns false when it is not, with `out` written in part.
bool lowercase_ascii(std::string_view text, char* out);

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_LOWERCASE_H_
