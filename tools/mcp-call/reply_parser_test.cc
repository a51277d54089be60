/*
 * Runs parse_reply over a table of lines, each with a deadline and the outcome wanted, and
 * compares that outcome alone, not the tree built. Two helpers make lines of an exact depth, so
 * that objects and arrays are both tried on either side of kMostReplyDepth.
 */
#include "reply_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace mcp_call {
namespace {

// `{"a":` repeated around an empty object: a line nested `depth` deep.
std::string nested_objects(int depth) {
  std::string line;
  // Starts at 1 because the innermost `{}` is a level itself: depth 3 gives `{"a":{"a":{}}}`.
  // `depth` must be at least 1, as depth - 1 is cast to an unsigned count below.
  for (int k = 1; k < depth; ++k) line += R"({"a":)";
  line += "{}";
  line.append(static_cast<std::size_t>(depth - 1), '}');
  return line;
}

std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ReplyParser, TakesRepliesUpToTheirDepthAndDeadline) {
  const Clock::time_point later = Clock::now() + std::chrono::hours(1);
  const Clock::time_point past = Clock::now() - std::chrono::seconds(1);
  std::string many_values = "[";
  // Each value is one event, so 100001 of them pass kWorkPerClockRead (65536) and the clock is
  // read once, mid-array. A short line ends before any reading and would parse even with `past`.
  for (int k = 0; k < 100000; ++k) many_values += "0,";
  many_values += "0]";
  struct Case {
    std::string_view name;
    std::string line;
    Clock::time_point deadline;
    ParseOutcome want;
  };
  const Case kCases[] = {
      {"a reply", R"({"jsonrpc":"2.0","id":1,"result":{}})", later, ParseOutcome::kParsed},
      {"objects 100 deep", nested_objects(100), later, ParseOutcome::kParsed},
      {"objects 101 deep", nested_objects(101), later, ParseOutcome::kTooDeep},
      {"arrays 100 deep", nested_arrays(100), later, ParseOutcome::kParsed},
      {"arrays 101 deep", nested_arrays(101), later, ParseOutcome::kTooDeep},
      {"arrays 100000 deep", nested_arrays(100000), later, ParseOutcome::kTooDeep},
      {"not JSON", "hello", later, ParseOutcome::kNotJson},
      {"two values", "{} {}", later, ParseOutcome::kNotJson},
      {"a long reply past its deadline", many_values, past, ParseOutcome::kTimedOut},
      {"a long reply before its deadline", many_values, later, ParseOutcome::kParsed},
  };
  for (const Case& c : kCases) {
    nlohmann::ordered_json reply;
    // EXPECT, not ASSERT, lets the remaining cases run after a mismatch; the name tells which one
    // failed.
    EXPECT_EQ(parse_reply(c.line, c.deadline, reply), c.want) << c.name;
  }
}

}  // namespace
}  // namespace mcp_call
