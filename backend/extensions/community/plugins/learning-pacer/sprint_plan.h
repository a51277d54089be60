// The sprint skeleton: how the days divide into phases and each day's minutes into shares,
// and its rendering as the plan object.
#ifndef LEARNING_PACER_SPRINT_PLAN_H_
#define LEARNING_PACER_SPRINT_PLAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "learning-pacer/sprint_request.h"

namespace learning_pacer {

struct SprintPlan {
  std::uint64_t foundation_days = 0;
  std::uint64_t practice_days = 0;
  std::uint64_t review_days = 0;
  std::uint64_t learn_minutes = 0;
  std::uint64_t practice_minutes = 0;
  std::uint64_t recall_minutes = 0;
  std::uint64_t total_minutes = 0;

  friend bool operator==(const SprintPlan&, const SprintPlan&) = default;
};

// A day's phase, in the order the schedule goes through them: understanding (理解), practice
// (练习) and review (复盘).
enum class Phase : std::uint8_t { kFoundation, kPractice, kReview };

struct ScheduleEntry {
  std::uint64_t day = 0;  // from 1
  Phase phase = Phase::kFoundation;
  std::uint64_t learn_minutes = 0;
  std::uint64_t practice_minutes = 0;
  std::uint64_t recall_minutes = 0;
};

struct SprintSkeleton {
  SprintPlan plan;
  std::vector<ScheduleEntry> schedule;  // one entry per day, in day order
};

// Returns the plan values and the day-by-day schedule of an accepted request.
[[nodiscard]] SprintSkeleton plan_sprint(const SprintRequest& request);

// Returns the plan object for `request` and its skeleton: constraints, phases, schedule, method.
[[nodiscard]] std::string render_sprint_plan(const SprintRequest& request,
                                             const SprintSkeleton& skeleton);

// Returns the tool success result holding that plan object, the same bytes as
// frame::tool_success(render_sprint_plan(...)), written in one pass.
[[nodiscard]] std::string render_sprint_result(const SprintRequest& request,
                                               const SprintSkeleton& skeleton);

}  // namespace learning_pacer

#endif  // LEARNING_PACER_SPRINT_PLAN_H_
