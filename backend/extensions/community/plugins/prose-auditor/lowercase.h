// Heading keys: a heading's text trimmed and lower-cased with the default full lowercase mapping
// of Unicode, the same for every locale, from tables generated from the Unicode Character
// Database.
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

// The key under which a heading is compared for duplicates, made from its text behind the "#"
// run: trimmed, the closing "#"s removed, trimmed again, and lower-cased. One HeadingKey serves
// every heading of a text, so that keys are made without allocating: a short ASCII one, as most
// are, on the stack, any other in room kept from one key to the next.
class HeadingKey {
 public:
  // Returns the key of the heading whose text behind its marks is `after_marks`; the view stays
  // valid until the next call.
  std::string_view of(std::string_view after_marks);

 private:
  char ascii_[64];
  std::string room_;
};

}  // namespace prose_auditor

#endif  // PROSE_AUDITOR_LOWERCASE_H_
