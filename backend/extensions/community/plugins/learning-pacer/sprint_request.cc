// Reading and checking the sprint arguments. Every lookup is made before any range test.
#include "learning-pacer/sprint_request.h"

#include "frame/field_lookup.h"
#include "frame/utf8_text.h"

namespace learning_pacer {
namespace {

bool within(std::uint64_t value, Range range) { return value >= range.low && value <= range.high; }

}  // namespace

SprintRequest read_sprint_request(std::string_view request_line) {
  SprintRequest request;
  frame::BoundedText topic = frame::read_bounded_text(request_line, "topic", kMaxTopicCharacters);
  // Only the decoded text is moved out; topic.state stays readable for the text_too_long test
  // below.
  request.topic = std::move(topic.decoded);
  // 0 is below the low end of all three integer ranges, so a missing or unreadable integer is
  // turned down later by check_sprint_request.
  request.days = frame::integer_field(request_line, "days").value_or(0);
  request.daily_minutes = frame::integer_field(request_line, "daily_minutes").value_or(0);
  request.confidence = frame::integer_field(request_line, "confidence").value_or(0);
  frame::BoundedText weak_points =
      frame::read_bounded_text(request_line, "weak_points", kMaxWeakPointsCharacters);
  request.weak_points = std::move(weak_points.decoded);
  request.text_too_long =
      topic.state == frame::TextState::kTooLong || weak_points.state == frame::TextState::kTooLong;
  return request;
}

SprintCheck check_sprint_request(const SprintRequest& request) {
  // The flag has to be tested as well as the counts, because a text left undecoded arrives as an
  // empty string: an empty topic is refused anyway, but empty weak points are allowed and would
  // pass on the count alone.
  const bool accepted = !request.text_too_long && !request.topic.empty() &&
                        frame::count_scalar_values(request.topic) <= kMaxTopicCharacters &&
                        within(request.days, kDays) &&
                        within(request.daily_minutes, kDailyMinutes) &&
                        within(request.confidence, kConfidence) &&
                        frame::count_scalar_values(request.weak_points) <= kMaxWeakPointsCharacters;
  return accepted ? SprintCheck::kAccepted : SprintCheck::kOutOfRange;
}

}  // namespace learning_pacer
