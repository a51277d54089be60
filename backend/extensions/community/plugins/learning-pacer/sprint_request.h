// The arguments of `build_sprint`, read from a request line, and their range checks.
#ifndef LEARNING_PACER_SPRINT_REQUEST_H_
#define LEARNING_PACER_SPRINT_REQUEST_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace learning_pacer {

struct SprintRequest {
  std::string topic;
  std::uint64_t days = 0;
  std::uint64_t daily_minutes = 0;
  std::uint64_t confidence = 0;  // 1 (lowest mastery) to 5 (highest)
  std::string weak_points;
  // The topic or the weak points decode to more characters than they may hold; such a text is
  // left undecoded, and its field above is empty.
  bool text_too_long = false;
};

enum class SprintCheck { kAccepted, kOutOfRange };

// Reads the five arguments from the first occurrence of each key anywhere in `request_line`.
// An integer that cannot be read counts as 0 and a text that cannot be read as empty text; a
// text longer than its limit sets `text_too_long`.
[[nodiscard]] SprintRequest read_sprint_request(std::string_view request_line);

// Returns kAccepted when the topic has 1 to 200 characters, days is 1 to 30, daily_minutes 15 to
// 480, confidence 1 to 5 and weak_points at most 2000 characters; kOutOfRange otherwise.
[[nodiscard]] SprintCheck check_sprint_request(const SprintRequest& request);

}  // namespace learning_pacer

#endif  // LEARNING_PACER_SPRINT_REQUEST_H_
