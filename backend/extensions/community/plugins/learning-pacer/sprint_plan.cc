// Sprint arithmetic and the plan template. The minute shares are the same every day; only the
// day number and its phase change along the schedule.
#include "learning-pacer/sprint_plan.h"

#include <algorithm>

#include "frame/reply.h"

namespace learning_pacer {
namespace {

constexpr std::uint64_t kMinRecallMinutes = 5;
constexpr std::uint64_t kReviewFromDays = 4;

void append_number(std::string& out, std::uint64_t value) { out.append(std::to_string(value)); }

}  // namespace

SprintSkeleton plan_sprint(const SprintRequest& request) {
  const std::uint64_t d = request.days, m = request.daily_minutes, c = request.confidence;
  SprintSkeleton skeleton;
  SprintPlan& plan = skeleton.plan;
  plan.foundation_days = (d + 3) / 4;
  plan.review_days = d >= kReviewFromDays ? 1 : 0;
  plan.practice_days = d - plan.review_days - plan.foundation_days;
  plan.learn_minutes = (7 - c) * m / 10;
  plan.recall_minutes = std::max(m / 5, kMinRecallMinutes);
  plan.practice_minutes = m - plan.learn_minutes - plan.recall_minutes;
  plan.total_minutes = m * d;

  skeleton.schedule.reserve(d);
  for (std::uint64_t day = 1; day <= d; ++day) {
    const std::string_view phase = day <= plan.foundation_days  ? kFoundationPhase
                                   : day > d - plan.review_days ? kReviewPhase
                                                                : kPracticePhase;
    skeleton.schedule.push_back(
        {day, phase, plan.learn_minutes, plan.practice_minutes, plan.recall_minutes});
  }
  return skeleton;
}

std::string render_sprint_plan(const SprintRequest& request, const SprintSkeleton& skeleton) {
  const SprintPlan& plan = skeleton.plan;
  std::string out;
  out.reserve(512 + request.topic.size() + request.weak_points.size() +
              skeleton.schedule.size() * 160);
  out.append(R"({"topic":)").append(frame::json_quote(request.topic));
  out.append(R"(,"constraints":{"days":)");
  append_number(out, request.days);
  out.append(R"(,"daily_minutes":)");
  append_number(out, request.daily_minutes);
  out.append(R"(,"total_minutes":)");
  append_number(out, plan.total_minutes);
  out.append(R"(,"confidence":)");
  append_number(out, request.confidence);
  out.append(R"(,"weak_points":)").append(frame::json_quote(request.weak_points));
  out.append(R"(},"phases":{"foundation_days":)");
  append_number(out, plan.foundation_days);
  out.append(R"(,"practice_days":)");
  append_number(out, plan.practice_days);
  out.append(R"(,"review_days":)");
  append_number(out, plan.review_days);
  out.append(R"(},"schedule":[)");
  for (const ScheduleEntry& entry : skeleton.schedule) {
    if (entry.day > 1) out.push_back(',');
    out.append(R"({"day":)");
    append_number(out, entry.day);
    out.append(R"(,"phase":")").append(entry.phase);
    out.append(R"(","learn_minutes":)");
    append_number(out, entry.learn_minutes);
    out.append(R"(,"practice_minutes":)");
    append_number(out, entry.practice_minutes);
    out.append(R"(,"recall_minutes":)");
    append_number(out, entry.recall_minutes);
    out.append(R"(,"acceptance":"提交一项可检查产物并完成一次无提示回忆"})");
  }
  out.append(
      R"(],"method":"deterministic time-box skeleton; the Agent must ground concrete tasks in the supplied course notes"})");
  return out;
}

}  // namespace learning_pacer
