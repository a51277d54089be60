// Fuzzes learning-pacer's call_tool: every result is the out-of-range error or a plan with one
// entry per day whose minute shares add up to the daily minutes and whose phase counts add up
// to the days; the content text unquotes to exactly the structured object.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/field_lookup.h"
#include "frame/testing/tool_result.h"
#include "frame/utf8_text.h"
#include "learning-pacer/sprint_request.h"
#include "learning-pacer/sprint_tool.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + 1))
    ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (!frame::is_valid_utf8(line)) return 0;  // the loop never hands such a line on
  const std::string result = learning_pacer::call_tool(line);
  if (result == learning_pacer::kOutOfRangeResult) return 0;

  const std::optional<std::string> found = frame_testing::structured_content_of(result);
  check(found.has_value());
  const std::string& plan = *found;
  check(frame::string_field(result, "text") == plan);

  // The user texts come first in the plan; the numbers are read from behind them.
  const std::string_view numbers = std::string_view(plan).substr(plan.find(R"(},"phases":)"));
  const std::uint64_t days = frame::integer_field(line, "days").value_or(0);
  const std::uint64_t minutes = frame::integer_field(line, "daily_minutes").value_or(0);
  check(days >= 1 && days <= 30 && minutes >= 15 && minutes <= 480);
  check(occurrences(numbers, "{\"day\":") == days);
  const auto value = [&](std::string_view key) {
    return frame::integer_field(numbers, key).value_or(UINT64_MAX);
  };
  check(value("learn_minutes") + value("practice_minutes") + value("recall_minutes") == minutes);
  check(value("foundation_days") + value("practice_days") + value("review_days") == days);
  check(occurrences(numbers, "\"phase\":\"理解\"") == value("foundation_days"));
  check(occurrences(numbers, "\"phase\":\"复盘\"") == value("review_days"));
  return 0;
}
