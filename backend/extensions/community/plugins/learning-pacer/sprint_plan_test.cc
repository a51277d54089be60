/*
 * Checks the sprint arithmetic of plan_sprint and the two renderings built on it. Worked rows pin
 * exact values, then loops over the accepted days, minutes and confidences check the rules that
 * hold between those values. The rendering tests compare text: one whole plan for a single day,
 * the joints between entries, and the one-pass result against the same plan wrapped by
 * tool_success. Requests are built directly as structs, so neither the reading nor the range check
 * of arguments runs here.
 */
#include "learning-pacer/sprint_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/tool_results.h"

namespace learning_pacer {

// GoogleTest finds this by argument-dependent lookup when it prints a plan for a failed
// comparison, so it has to stay in the namespace of SprintPlan and outside the unnamed one below.
void PrintTo(const SprintPlan& p, std::ostream* os) {
  *os << "{foundation " << p.foundation_days << ", practice " << p.practice_days << ", review "
      << p.review_days << ", learn " << p.learn_minutes << ", practice " << p.practice_minutes
      << ", recall " << p.recall_minutes << ", total " << p.total_minutes << "}";
}

namespace {

SprintRequest request(std::uint64_t days, std::uint64_t minutes, std::uint64_t confidence) {
  return SprintRequest{"abc", days, minutes, confidence, ""};
}

std::string phases_of(const SprintSkeleton& skeleton) {
  constexpr std::string_view kNames[] = {"理解", "练习", "复盘"};  // in the order of Phase
  std::string out;
  for (const ScheduleEntry& entry : skeleton.schedule) {
    if (!out.empty()) out += ",";
    // The enum value is the index, so a reordered Phase would need kNames reordered with it.
    out += kNames[static_cast<std::size_t>(entry.phase)];
  }
  return out;
}

TEST(SprintPlan, WorkedValues) {
  struct Case {
    std::uint64_t d, m, c;
    SprintPlan want;  // foundation, practice, review days; learn, practice, recall, total minutes
    std::string phases;
  };
  // Row {10, 60, 3}: foundation is (10 + 3) / 4 = 3 days, review 1 since 10 >= 4, and 6 are left
  // for practice; learn is (7 - 3) * 60 / 10 = 24, recall 60 / 5 = 12, practice the remaining 24,
  // total 600. In row {1, 15, 1} recall is raised from 3 to its floor of 5, which leaves practice
  // 1 minute.
  const Case kCases[] = {
      {1, 15, 1, {1, 0, 0, 9, 1, 5, 15}, "理解"},
      {2, 15, 5, {1, 1, 0, 3, 7, 5, 30}, "理解,练习"},
      {3, 29, 2, {1, 2, 0, 14, 10, 5, 87}, "理解,练习,练习"},
      {4, 30, 5, {1, 2, 1, 6, 18, 6, 120}, "理解,练习,练习,复盘"},
      {5, 45, 4, {2, 2, 1, 13, 23, 9, 225}, "理解,理解,练习,练习,复盘"},
      {10, 60, 3, {3, 6, 1, 24, 24, 12, 600}, "理解,理解,理解,练习,练习,练习,练习,练习,练习,复盘"},
      {30,
       480,
       1,
       {8, 21, 1, 288, 96, 96, 14400},
       "理解,理解,理解,理解,理解,理解,理解,理解,练习,练习,练习,练习,练习,练习,练习,练习,练习,练习,"
       "练习,"
       "练习,练习,练习,练习,练习,练习,练习,练习,练习,练习,复盘"},
      {30,
       480,
       5,
       {8, 21, 1, 96, 288, 96, 14400},
       "理解,理解,理解,理解,理解,理解,理解,理解,练习,练习,练习,练习,练习,练习,练习,练习,练习,练习,"
       "练习,"
       "练习,练习,练习,练习,练习,练习,练习,练习,练习,练习,复盘"},
  };
  for (const Case& c : kCases) {
    const SprintSkeleton skeleton = plan_sprint(request(c.d, c.m, c.c));
    EXPECT_EQ(skeleton.plan, c.want) << c.d << " " << c.m << " " << c.c;
    EXPECT_EQ(phases_of(skeleton), c.phases) << c.d << " " << c.m << " " << c.c;
  }
}

TEST(SprintPlan, PhaseOfEveryDayFollowsTheRule) {
  for (std::uint64_t d = 1; d <= 30; ++d) {
    const SprintSkeleton skeleton = plan_sprint(request(d, 60, 3));
    ASSERT_EQ(skeleton.schedule.size(), d);
    const std::uint64_t foundation = (d + 3) / 4;
    std::uint64_t counted[3] = {0, 0, 0};
    for (std::uint64_t day = 1; day <= d; ++day) {
      const ScheduleEntry& entry = skeleton.schedule[day - 1];
      EXPECT_EQ(entry.day, day);
      // With d = 3 the days run foundation, practice, practice; d = 4 is the first length whose
      // last day is review.
      const Phase want = day <= foundation      ? Phase::kFoundation
                         : (d >= 4 && day == d) ? Phase::kReview
                                                : Phase::kPractice;
      EXPECT_EQ(entry.phase, want) << "d=" << d << " day=" << day;
      counted[static_cast<std::size_t>(entry.phase)]++;
    }
    EXPECT_EQ(counted[0], skeleton.plan.foundation_days) << d;
    EXPECT_EQ(counted[1], skeleton.plan.practice_days) << d;
    EXPECT_EQ(counted[2], skeleton.plan.review_days) << d;
  }
}

TEST(SprintPlan, MinuteSharesAddUpToTheDailyMinutes) {
  for (std::uint64_t m = 15; m <= 480; ++m) {
    for (std::uint64_t c = 1; c <= 5; ++c) {
      // One day is enough, as the shares do not depend on the number of days. The tightest case is
      // 15 minutes at confidence 1: 9 to learn and 5 to recall leave 1 to practise.
      const SprintPlan plan = plan_sprint(request(1, m, c)).plan;
      EXPECT_GE(plan.practice_minutes, 1u) << m << " " << c;
      EXPECT_GE(plan.recall_minutes, 5u) << m << " " << c;
      EXPECT_EQ(plan.learn_minutes + plan.practice_minutes + plan.recall_minutes, m)
          << m << " " << c;
    }
  }
}

TEST(SprintPlan, CompletePlanForOneDay) {
  const SprintRequest accepted = request(1, 15, 1);
  EXPECT_EQ(
      render_sprint_plan(accepted, plan_sprint(accepted)),
      R"({"topic":"abc","constraints":{"days":1,"daily_minutes":15,"total_minutes":15,"confidence":1,"weak_points":""},"phases":{"foundation_days":1,"practice_days":0,"review_days":0},"schedule":[{"day":1,"phase":"理解","learn_minutes":9,"practice_minutes":1,"recall_minutes":5,"acceptance":"提交一项可检查产物并完成一次无提示回忆"}],"method":"deterministic time-box skeleton; the Agent must ground concrete tasks in the supplied course notes"})");
}

TEST(SprintPlan, EntriesAreJoinedWithCommas) {
  const SprintRequest accepted = request(2, 15, 5);
  const std::string plan = render_sprint_plan(accepted, plan_sprint(accepted));
  EXPECT_NE(
      plan.find(
          R"("acceptance":"提交一项可检查产物并完成一次无提示回忆"},{"day":2,"phase":"练习")"),
      std::string::npos)
      << plan;
  // The last entry is followed by the closing bracket, with no comma between.
  EXPECT_NE(plan.find(R"("acceptance":"提交一项可检查产物并完成一次无提示回忆"}],"method")"),
            std::string::npos)
      << plan;
}

// The result written in one pass is the plan object wrapped by tool_success, byte for byte, for
// every length of plan and for user texts that need escaping once and twice.
TEST(SprintPlan, ResultWrittenInOnePassIsTheWrappedObject) {
  const std::string kTexts[] = {"abc",       "a\"b",     "x\\y",     "线性代数",
                                "tab\there", "\x01\x7f", "\xC2\x85", "line\nbreak"};
  for (std::uint64_t days = 1; days <= 30; ++days) {
    for (const std::string& text : kTexts) {
      // Minutes run from 22 to 225 and confidence cycles through 1 to 5, so each request lies
      // within the accepted ranges.
      const SprintRequest accepted{text, days, 15 + days * 7, 1 + days % 5, text + text};
      const SprintSkeleton skeleton = plan_sprint(accepted);
      ASSERT_EQ(render_sprint_result(accepted, skeleton),
                frame::tool_success(render_sprint_plan(accepted, skeleton)))
          << days << " " << text;
    }
  }
  // Days of one phase whose minutes differ, as no plan of plan_sprint's has: the result writer
  // copies a day's rest from the day before only where it is the same.
  const SprintRequest accepted{"abc", 10, 60, 3, ""};
  SprintSkeleton skeleton = plan_sprint(accepted);
  // Indices 3 to 8 are all practice days, so among them only the minutes decide whether a day
  // repeats the one before.
  skeleton.schedule[4].learn_minutes += 1;
  skeleton.schedule[5].learn_minutes += 1;  // the same as the day before again
  skeleton.schedule[6].recall_minutes = 1000;
  skeleton.schedule[7].practice_minutes = 123456;
  skeleton.schedule[8].practice_minutes = 123457;
  ASSERT_EQ(render_sprint_result(accepted, skeleton),
            frame::tool_success(render_sprint_plan(accepted, skeleton)));
}

}  // namespace
}  // namespace learning_pacer
