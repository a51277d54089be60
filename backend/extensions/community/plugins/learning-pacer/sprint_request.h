// The arguments of `build_sprint`, read from a request line, and their range checks.
#ifndef LEARNING_PACER_SPRINT_REQUEST_H_
#define LEARNING_PACER_SPRINT_REQUEST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/field_lookup.h"

namespace learning_pacer {

// What check_sprint_request accepts; the tool's input schema states the same numbers.
inline constexpr std::size_t kMaxTopicCharacters = 200;
inline constexpr std::size_t kMaxWeakPointsCharacters = 2000;
struct Range {
  std::uint64_t low, high;  // both accepted
};
inline constexpr Range kDays{1, 30};
inline constexpr Range kDailyMinutes{15, 480};
inline constexpr Range kConfidence{1, 5};

struct SprintRequest {
  std::string topic;
  std::uint64_t days = 0;
  std::uint64_t daily_minutes = 0;
  std::uint64_t confidence = 0;  // 1 (lowest mastery) to 5 (highest)
  std::string weak_points;
  // How the bounded reads of the two texts ended (kText: a text within its limit; a text too
  // long, or that cannot be read, is left empty above), and the topic's characters as its read
  // counted them.
  frame::TextState topic_state = frame::TextState::kText;
  std::size_t topic_characters = 0;
  frame::TextState weak_points_state = frame::TextState::kText;
};

enum class SprintCheck { kAccepted, kOutOfRange };

// Reads the five arguments from the first occurrence of each key anywhere in `request_line`.
// An integer that cannot be read counts as 0 and a text that cannot be read as empty text; a
// text's state says how its bounded read ended.
[[nodiscard]] SprintRequest read_sprint_request(std::string_view request_line);

// Returns kAccepted when the topic has 1 to kMaxTopicCharacters characters, days, daily_minutes
// and confidence are within their ranges above, and weak_points has at most
// kMaxWeakPointsCharacters characters; kOutOfRange otherwise.
[[nodiscard]] SprintCheck check_sprint_request(const SprintRequest& request);

}  // namespace learning_pacer

#endif  // LEARNING_PACER_SPRINT_REQUEST_H_
