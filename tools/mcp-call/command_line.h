// mcp-call's command line: the options read from it, and the exit statuses, written once in a
// table from which the usage text, the manual page and docs/mcp-call.md take them.
#ifndef MCP_CALL_COMMAND_LINE_H_
#define MCP_CALL_COMMAND_LINE_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_call {

// Exit statuses, one per way a call can end.
enum ExitStatus {
  kSuccess = 0,
  kToolError = 1,
  kUsageError = 2,
  kErrorReply = 3,
  kServerEnded = 4,
  kTimedOut = 5,
  kCannotStart = 6,
  kBadReply = 7,
  kOutputFailed = 8,
  kOutOfMemory = 9,
};

// What each status means: a few words for the usage text, and the whole sentence of the manual
// page and docs/mcp-call.md (a test holds both to it).
struct ExitStatusMeaning {
  ExitStatus status;
  std::string_view brief;
  std::string_view meaning;
};
inline constexpr ExitStatusMeaning kExitStatuses[] = {
    {kSuccess, "success", "success"},
    {kToolError, "tool error", "the tool answered with an error result"},
    {kUsageError, "usage error or unreadable argument file",
     "usage error, or an argument file (or standard input) that cannot be read: the system's "
     "reason is shown"},
    {kErrorReply, "error reply", "the server answered with a JSON-RPC error"},
    {kServerEnded, "server ended early or failed on exit (also after a tool error)",
     "the server ended or closed its output early, failed on exit (also after a tool error: the "
     "exit status outranks it), or had to be ended after its input closed"},
    {kTimedOut, "no complete reply in time (or the request not taken in time)",
     "no complete reply in time, the request not taken in time, or the reply not parsed or the "
     "answer not printed in time"},
    {kCannotStart, "server could not be started", "the server could not be started"},
    {kBadReply, "reply not understood or longer than --max-reply-bytes",
     "a reply that is not understood: not JSON, nested more than 100 deep, without an id, not "
     "the answer asked for, or longer than --max-reply-bytes"},
    {kOutputFailed, "the answer could not be written to standard output (whatever the reply was)",
     "the answer could not be written to standard output; this outranks every other status "
     "(with --raw an error reply's line is the answer too)"},
    {kOutOfMemory, "mcp-call ran out of memory",
     "mcp-call ran out of memory; the server was "
     "ended first"},
};

// The longest reply line taken by default: far above the longest reply either server writes.
inline constexpr std::size_t kDefaultMostReplyBytes = std::size_t{64} << 20;

struct Options {
  std::chrono::milliseconds timeout{10000};
  std::size_t most_reply_bytes = kDefaultMostReplyBytes;
  bool raw = false;
  std::string server;
  bool list = false;
  std::string tool;
  std::vector<std::string> pairs;
};

// What the command line asks: a call with `options`, the usage text (--help), or nothing but a
// usage error, which `error` names.
struct CommandLine {
  enum class Kind { kCall, kHelp, kUsageError };
  Kind kind = Kind::kCall;
  Options options;
  std::string error;
};

// Reads mcp-call's arguments (after the program's name).
CommandLine parse_command_line(const std::vector<std::string>& args);

// The usage text, ending with the exit statuses of kExitStatuses.
std::string usage_text();

}  // namespace mcp_call

#endif  // MCP_CALL_COMMAND_LINE_H_
