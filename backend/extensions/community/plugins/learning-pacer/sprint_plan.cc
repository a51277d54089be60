// Sprint arithmetic and the plan template. The minute shares are the same every day; only the
// day number and its phase change along the schedule.
#include "learning-pacer/sprint_plan.h"

#include <algorithm>

#include "frame/tool_results.h"

namespace learning_pacer {
namespace {

constexpr std::uint64_t kMinRecallMinutes = 5;
constexpr std::uint64_t kReviewFromDays = 4;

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
    const Phase phase = day <= plan.foundation_days  ? Phase::kFoundation
                        : day > d - plan.review_days ? Phase::kReview
                                                     : Phase::kPractice;
    skeleton.schedule.push_back(
        {day, phase, plan.learn_minutes, plan.practice_minutes, plan.recall_minutes});
  }
  return skeleton;
}

namespace {

constexpr frame::TemplatePiece kTopic{R"({"topic":)"};
constexpr frame::TemplatePiece kDays{R"(,"constraints":{"days":)"};
constexpr frame::TemplatePiece kDailyMinutes{R"(,"daily_minutes":)"};
constexpr frame::TemplatePiece kTotalMinutes{R"(,"total_minutes":)"};
constexpr frame::TemplatePiece kConfidence{R"(,"confidence":)"};
constexpr frame::TemplatePiece kWeakPoints{R"(,"weak_points":)"};
constexpr frame::TemplatePiece kFoundationDays{R"(},"phases":{"foundation_days":)"};
constexpr frame::TemplatePiece kPracticeDays{R"(,"practice_days":)"};
constexpr frame::TemplatePiece kReviewDays{R"(,"review_days":)"};
constexpr frame::TemplatePiece kScheduleHead{R"(},"schedule":[)"};
constexpr frame::TemplatePiece kComma{","};
constexpr frame::TemplatePiece kDay{R"({"day":)"};
// A day's entry from its phase on, for each phase in the order of Phase (the three names are
// of one length, so the pieces are of one type).
constexpr frame::TemplatePiece kFoundationLearn{R"(,"phase":"理解","learn_minutes":)"};
constexpr decltype(kFoundationLearn) kPhaseLearn[] = {
    kFoundationLearn,
    {R"(,"phase":"练习","learn_minutes":)"},
    {R"(,"phase":"复盘","learn_minutes":)"},
};
constexpr frame::TemplatePiece kPracticeMinutes{R"(,"practice_minutes":)"};
constexpr frame::TemplatePiece kRecallMinutes{R"(,"recall_minutes":)"};
constexpr frame::TemplatePiece kAcceptance{
    R"(,"acceptance":"提交一项可检查产物并完成一次无提示回忆"})"};
constexpr frame::TemplatePiece kMethod{
    R"(],"method":"deterministic time-box skeleton; the Agent must ground concrete tasks in the supplied course notes"})"};

// A day's entry from its phase on, up to its end.
template <typename Writer>
void write_day_rest(Writer& w, const ScheduleEntry& entry) {
  w.constant(kPhaseLearn[static_cast<std::size_t>(entry.phase)]);
  w.number(entry.learn_minutes);
  w.constant(kPracticeMinutes);
  w.number(entry.practice_minutes);
  w.constant(kRecallMinutes);
  w.number(entry.recall_minutes);
  w.constant(kAcceptance);
}

bool same_day_rest(const ScheduleEntry& a, const ScheduleEntry& b) {
  return a.phase == b.phase && a.learn_minutes == b.learn_minutes &&
         a.practice_minutes == b.practice_minutes && a.recall_minutes == b.recall_minutes;
}

// The plan template, written once for both forms of the output. A day whose entry from its phase
// on is the day before's, as every day of a phase is, says so, and a writer that gains by it
// copies those bytes.
template <typename Writer>
void write_plan(Writer& w, const SprintRequest& request, const SprintSkeleton& skeleton) {
  const SprintPlan& plan = skeleton.plan;
  w.constant(kTopic);
  w.text(request.topic);
  w.constant(kDays);
  w.number(request.days);
  w.constant(kDailyMinutes);
  w.number(request.daily_minutes);
  w.constant(kTotalMinutes);
  w.number(plan.total_minutes);
  w.constant(kConfidence);
  w.number(request.confidence);
  w.constant(kWeakPoints);
  w.text(request.weak_points);
  w.constant(kFoundationDays);
  w.number(plan.foundation_days);
  w.constant(kPracticeDays);
  w.number(plan.practice_days);
  w.constant(kReviewDays);
  w.number(plan.review_days);
  w.constant(kScheduleHead);
  const ScheduleEntry* previous = nullptr;
  for (const ScheduleEntry& entry : skeleton.schedule) {
    if (entry.day > 1) w.constant(kComma);
    w.constant(kDay);
    w.number(entry.day);
    w.repeatable(previous != nullptr && same_day_rest(*previous, entry),
                 [&entry](auto& writer) { write_day_rest(writer, entry); });
    previous = &entry;
  }
  w.constant(kMethod);
}

// About how long the plan object is: its fixed text, the two texts (quoted), and each day.
std::size_t plan_size(const SprintRequest& request, const SprintSkeleton& skeleton) {
  return 512 + 2 * (request.topic.size() + request.weak_points.size()) +
         skeleton.schedule.size() * 160;
}

}  // namespace

std::string render_sprint_plan(const SprintRequest& request, const SprintSkeleton& skeleton) {
  frame::ObjectWriter writer;
  writer.out.reserve(plan_size(request, skeleton));
  write_plan(writer, request, skeleton);
  return std::move(writer.out);
}

std::string render_sprint_result(const SprintRequest& request, const SprintSkeleton& skeleton) {
  frame::ToolSuccessWriter writer(plan_size(request, skeleton));
  write_plan(writer, request, skeleton);
  return std::move(writer).finish();
}

}  // namespace learning_pacer
