// The parse watches its depth and the clock from nlohmann's parser callback, which sees every
// value as it starts and ends; leaving the callback by an exception stops the parse at once.
#include "reply_parser.h"

namespace mcp_call {
namespace {

// Thrown from the callback to stop the parse when the deadline has passed.
struct DeadlinePassed {};

// The clock is read once in this many parse events: often enough that a long reply is stopped
// soon after its deadline, rarely enough to cost nothing against the parse itself.
constexpr unsigned kEventsPerClockRead = 4096;

}  // namespace

ParseOutcome parse_reply(std::string_view line, Clock::time_point deadline,
                         nlohmann::ordered_json& reply) {
  using json = nlohmann::ordered_json;
  bool too_deep = false;
  unsigned events = 0;
  try {
    reply = json::parse(
        line,
        [&](int depth, json::parse_event_t event, json&) {
          if (++events % kEventsPerClockRead == 0 && Clock::now() >= deadline)
            throw DeadlinePassed{};
          // The callback's depth counts the containers around a value; an object or array that
          // starts is one level further in than the depth it is given.
          const int nesting = event == json::parse_event_t::object_start ||
                                      event == json::parse_event_t::array_start
                                  ? depth + 1
                                  : depth;
          if (nesting <= kMostReplyDepth) return true;
          too_deep = true;
          return false;
        },
        false);
  } catch (const DeadlinePassed&) {
    reply = nullptr;
    return ParseOutcome::kTimedOut;
  }
  if (too_deep) return ParseOutcome::kTooDeep;
  return reply.is_discarded() ? ParseOutcome::kNotJson : ParseOutcome::kParsed;
}

}  // namespace mcp_call
