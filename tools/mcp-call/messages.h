// What mcp-call writes: its standard output, where the answer goes, and its standard error,
// where everything else does, with the one way it says something there.
#ifndef MCP_CALL_MESSAGES_H_
#define MCP_CALL_MESSAGES_H_

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "answer.h"

namespace mcp_call {

// mcp-call's standard output and standard error.
extern Printer out;
extern Printer err;

// How long a message may wait for standard error to take it: a caller that reads mcp-call's
// standard output to its end before its standard error must not keep mcp-call waiting there.
inline constexpr auto kMessageWait = std::chrono::milliseconds(200);

// Says `message` on standard error, after "mcp-call: ", with the parts from the server shown as
// `Printer::server` shows them: `parts` alternate mcp-call's own text and the server's.
void say(std::initializer_list<std::pair<std::string_view, std::string_view>> parts);
void say(std::string_view message);

// Says `message` and the usage text on standard error. Returns kUsageError.
int usage_error(const std::string& message);

// A duration as mcp-call says it: "2.5 s".
std::string seconds_text(std::chrono::milliseconds duration);

}  // namespace mcp_call

#endif  // MCP_CALL_MESSAGES_H_
