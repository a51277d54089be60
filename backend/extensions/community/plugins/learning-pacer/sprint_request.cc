// Reading and checking the sprint arguments. Every lookup is made before any range test.
#include "learning-pacer/sprint_request.h"

#include "frame/field_lookup.h"

namespace learning_pacer {
namespace {

bool within(std::uint64_t value, Range range) { return value >= range.low && value <= range.high; }

}  // namespace

SprintRequest read_sprint_request(std::string_view request_line) {
  SprintRequest request;
  frame::BoundedText topic = frame::read_bounded_text(request_line, "topic", kMaxTopicCharacters);
  request.topic = std::move(topic.text);
  request.topic_state = topic.state;
  request.topic_characters = topic.characters;
  request.days = frame::integer_field(request_line, "days").value_or(0);
  request.daily_minutes = frame::integer_field(request_line, "daily_minutes").value_or(0);
  request.confidence = frame::integer_field(request_line, "confidence").value_or(0);
  frame::BoundedText weak_points =
      frame::read_bounded_text(request_line, "weak_points", kMaxWeakPointsCharacters);
  request.weak_points = std::move(weak_points.text);
  request.weak_points_state = weak_points.state;
  return request;
}

SprintCheck check_sprint_request(const SprintRequest& request) {
  // The bounds of the two texts were kept by their reads: a topic read as a text is within its
  // limit, and weak points that are missing or cannot be read count as none.
  const bool accepted = request.topic_state == frame::TextState::kText &&
                        request.topic_characters > 0 && within(request.days, kDays) &&
                        within(request.daily_minutes, kDailyMinutes) &&
                        within(request.confidence, kConfidence) &&
                        request.weak_points_state != frame::TextState::kTooLong;
  return accepted ? SprintCheck::kAccepted : SprintCheck::kOutOfRange;
}

}  // namespace learning_pacer
