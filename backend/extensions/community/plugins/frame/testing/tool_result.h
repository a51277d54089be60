// Test support: takes a tool success result apart.
#ifndef FRAME_TESTING_TOOL_RESULT_H_
#define FRAME_TESTING_TOOL_RESULT_H_

#include <optional>
#include <string>
#include <string_view>

namespace frame_testing {

// Returns the structured object of a tool success result (what stands between
// `,"structuredContent":` and the closing `,"isError":false}`), or nullopt for any other text.
inline std::optional<std::string> structured_content_of(std::string_view result) {
  constexpr std::string_view kMarker = ",\"structuredContent\":";
  constexpr std::string_view kTail = ",\"isError\":false}";
  const std::size_t at = result.find(kMarker);
  if (at == std::string_view::npos || !result.ends_with(kTail)) return std::nullopt;
  const std::size_t start = at + kMarker.size();
  if (result.size() < start + kTail.size()) return std::nullopt;
  return std::string(result.substr(start, result.size() - start - kTail.size()));
}

}  // namespace frame_testing

#endif  // FRAME_TESTING_TOOL_RESULT_H_
