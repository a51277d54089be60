/*
 * Feeds whole request lines through read_sprint_request and check_sprint_request and checks the
 * verdict, then the fields themselves. The request_line helper pastes raw JSON values into a
 * build_sprint call, so a row can hold a wrong type, a malformed escape or no value at all. Each
 * row after the first tries one argument while the others stay acceptable, which ties the verdict
 * to that argument. The last test puts a key outside the arguments as well, to show which
 * occurrence is read.
 */
#include "learning-pacer/sprint_request.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "frame/tool_results.h"

namespace learning_pacer {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A request line with the given raw argument values; an empty value leaves the key out.
std::string request_line(std::string_view topic, std::string_view days, std::string_view minutes,
                         std::string_view confidence, std::string_view weak_points) {
  std::string arguments;
  auto add = [&](std::string_view key, std::string_view raw) {
    // An absent key is not the same as an empty text, which a row passes as a pair of quotes.
    if (raw.empty()) return;
    if (!arguments.empty()) arguments += ',';
    arguments.append("\"").append(key).append("\":").append(raw);
  };
  add("topic", topic);
  add("days", days);
  add("daily_minutes", minutes);
  add("confidence", confidence);
  add("weak_points", weak_points);
  // The fixed text ends inside three open braces, which the "}}}" closes: arguments, params and
  // the request.
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"build_sprint","arguments":{)" +
         arguments + "}}}";
}

TEST(SprintRequest, RangeBoundaries) {
  struct Case {
    std::string_view name;
    std::string topic, days, minutes, confidence, weak_points;
    SprintCheck want;
  };
  constexpr auto kAccepted = SprintCheck::kAccepted;
  constexpr auto kOut = SprintCheck::kOutOfRange;
  // 199 characters of three bytes and one of four make 601 bytes but 200 scalar values, so the row
  // passes only if the limit counts characters rather than bytes or UTF-16 units (201).
  const std::string topic200 = frame::json_quote(repeat("中", 199) + "😀");
  const std::string topic201 = frame::json_quote(repeat("中", 200) + "😀");
  std::string escaped_topic200 = "\"";
  escaped_topic200 += repeat("\\u4e2d", 200);
  escaped_topic200 += "\"";
  const std::string weak2000 = frame::json_quote(repeat("é", 2000));
  const std::string weak2001 = frame::json_quote(repeat("é", 2001));
  // Texts far over their limit are never decoded: whether their escapes decode still decides.
  const std::string long_weak = "\"" + std::string(12001, 'a') + "\"";
  // \q is no JSON escape, so this text reads as empty without setting text_too_long, and empty
  // weak points are accepted.
  const std::string long_weak_bad_escape = "\"" + std::string(12001, 'a') + "\\q\"";
  const std::string long_topic = "\"" + std::string(1201, 'a') + "\"";
  // 18446744073709551617 is 2^64 + 1: wrapped, it would read as 1 and be accepted, so its row
  // shows that overflow does not wrap into range. A list for weak_points reads as empty text and
  // passes, while a number for topic reads as empty and is refused.
  const Case kCases[] = {
      {"all in range", R"("abc")", "7", "60", "3", R"("x")", kAccepted},
      {"days 0", R"("abc")", "0", "60", "3", "", kOut},
      {"days 1", R"("abc")", "1", "60", "3", "", kAccepted},
      {"days 30", R"("abc")", "30", "60", "3", "", kAccepted},
      {"days 31", R"("abc")", "31", "60", "3", "", kOut},
      {"days huge within 64 bits", R"("abc")", "18446744073709551615", "60", "3", "", kOut},
      {"days beyond 64 bits", R"("abc")", "18446744073709551617", "60", "3", "", kOut},
      {"days as a string", R"("abc")", R"("7")", "60", "3", "", kOut},
      {"days a fraction", R"("abc")", "7.5", "60", "3", "", kOut},
      {"days null", R"("abc")", "null", "60", "3", "", kOut},
      {"days negative", R"("abc")", "-7", "60", "3", "", kOut},
      {"days with plus and zeros", R"("abc")", "+007", "60", "3", "", kAccepted},
      {"days absent", R"("abc")", "", "60", "3", "", kOut},
      {"minutes 14", R"("abc")", "7", "14", "3", "", kOut},
      {"minutes 15", R"("abc")", "7", "15", "3", "", kAccepted},
      {"minutes 480", R"("abc")", "7", "480", "3", "", kAccepted},
      {"minutes 481", R"("abc")", "7", "481", "3", "", kOut},
      {"confidence 0", R"("abc")", "7", "60", "0", "", kOut},
      {"confidence 1", R"("abc")", "7", "60", "1", "", kAccepted},
      {"confidence 5", R"("abc")", "7", "60", "5", "", kAccepted},
      {"confidence 6", R"("abc")", "7", "60", "6", "", kOut},
      {"topic absent", "", "7", "60", "3", "", kOut},
      {"topic empty", R"("")", "7", "60", "3", "", kOut},
      {"topic a number", "42", "7", "60", "3", "", kOut},
      {"topic with a bad escape", R"("a\qb")", "7", "60", "3", "", kOut},
      {"topic a lone surrogate escape", R"("\uD800")", "7", "60", "3", "", kOut},
      {"topic one space", R"(" ")", "7", "60", "3", "", kAccepted},
      {"topic 200 characters", topic200, "7", "60", "3", "", kAccepted},
      {"topic 201 characters", topic201, "7", "60", "3", "", kOut},
      {"topic escape counts as one character", escaped_topic200, "7", "60", "3", "", kAccepted},
      {"weak points a list", R"("abc")", "7", "60", "3", R"(["a","b"])", kAccepted},
      {"weak points 2000 characters", R"("abc")", "7", "60", "3", weak2000, kAccepted},
      {"weak points 2001 characters", R"("abc")", "7", "60", "3", weak2001, kOut},
      {"weak points far over the limit", R"("abc")", "7", "60", "3", long_weak, kOut},
      {"weak points far over, with a bad escape: empty", R"("abc")", "7", "60", "3",
       long_weak_bad_escape, kAccepted},
      {"topic far over the limit", long_topic, "7", "60", "3", "", kOut},
  };
  for (const Case& c : kCases) {
    const std::string line = request_line(c.topic, c.days, c.minutes, c.confidence, c.weak_points);
    EXPECT_EQ(check_sprint_request(read_sprint_request(line)), c.want) << c.name;
  }
}

TEST(SprintRequest, ReadsFirstOccurrenceAnywhere) {
  const std::string line =
      R"({"id":1,"method":"tools/call","params":{"_meta":{"days":9},"name":"other","arguments":{"topic":"T\u00e9","days":3,"daily_minutes":45,"confidence":2,"weak_points":"a\nb","extra":true}}})";
  const SprintRequest request = read_sprint_request(line);
  EXPECT_EQ(request.topic, "Té");
  // The 9 in _meta comes before the 3 in arguments, and the first one wins.
  EXPECT_EQ(request.days, 9u);
  EXPECT_EQ(request.daily_minutes, 45u);
  EXPECT_EQ(request.confidence, 2u);
  EXPECT_EQ(request.weak_points, "a\nb");
}

}  // namespace
}  // namespace learning_pacer
