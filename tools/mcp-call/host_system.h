// What mcp-call asks of the system for itself, apart from the server it runs: its command line,
// its standard streams and its argument files. One contract, a source per system:
// host_system_posix.cc and host_system_windows.cc.
#ifndef MCP_CALL_HOST_SYSTEM_H_
#define MCP_CALL_HOST_SYSTEM_H_

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "call_arguments.h"

namespace mcp_call {

// The clock of every deadline.
using Clock = std::chrono::steady_clock;

// The whole milliseconds left until `deadline`, what the system's waits take: 0 once it has
// passed, and at most INT_MAX (about 24 days).
inline int milliseconds_left(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// Returns mcp-call's command-line arguments after the program's name, as UTF-8. Windows: from the
// UTF-16 command line; a lone surrogate there becomes bytes that are no UTF-8, which the checks
// of the tool name and the arguments then refuse.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Makes mcp-call's own standard output and error take bytes as they are (Windows: never the C
// runtime's text mode, which writes a carriage return before every line feed).
void prepare_standard_streams();

// Whether mcp-call's standard output (1) or error (2) is a terminal (Windows: a console).
bool is_terminal(int fd);

// Writes all of `bytes` to mcp-call's standard output (1) or error (2). Returns 0, or the
// system's error number when a write fails (Windows: EIO, and the system's text in `why`).
int write_standard(int fd, std::string_view bytes, std::string* why = nullptr);

// Writes `bytes` as write_standard does, but gives up once `deadline` has passed with the stream
// taking no more (a reader that does not read): returns ETIMEDOUT then, with some of the bytes
// maybe written. POSIX: each piece is written once the stream takes it; Windows: the write is
// made by a thread of its own, cancelled at the deadline.
int write_standard_by(int fd, std::string_view bytes, Clock::time_point deadline,
                      std::string* why = nullptr);

// Reads a file whole, or standard input for "-", with the system's reason on failure.
FileText read_file_or_stdin(const std::string& path);

}  // namespace mcp_call

#endif  // MCP_CALL_HOST_SYSTEM_H_
