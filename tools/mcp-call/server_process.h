// A server program run as a child process in a process group of its own, spoken to one line at a
// time, every exchange bounded by a deadline.
#ifndef MCP_CALL_SERVER_PROCESS_H_
#define MCP_CALL_SERVER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mcp_call {

using Clock = std::chrono::steady_clock;

class ServerProcess {
 public:
  enum class Outcome { kDone, kClosed, kTimedOut, kTooLong };

  // How the server ended: its exit status, or 128 plus the signal that ended it, and whether
  // that signal was mcp-call's, sent because the server did not end by the deadline.
  struct Ending {
    int status = -1;
    bool killed_at_deadline = false;
  };

  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  // Starts `command` (found on PATH when it has no slash) with no arguments, in a process group
  // of its own, its standard error shared with ours. Until it is finished, SIGINT, SIGTERM and
  // SIGHUP end that group before they end mcp-call. Returns nullopt, or why it could not start.
  std::optional<std::string> start(const std::string& command);

  // Writes `line` and a line feed to the server by `deadline`, without copying it, keeping what
  // the server writes meanwhile for `receive`. kClosed: the server no longer reads; kTimedOut:
  // it did not take the whole line in time.
  Outcome send(std::string_view line, Clock::time_point deadline);

  // Reads the next line the server writes, without its line feed, by `deadline`; the deadline
  // holds however much data keeps coming. kClosed: the server closed its output first;
  // kTooLong: more than `most_bytes` came without a line feed.
  Outcome receive(std::string& line, Clock::time_point deadline, std::size_t most_bytes);

  // Closes the server's input and waits until `deadline` for it to end, killing it after that;
  // then ends whatever is left of its process group.
  Ending finish(Clock::time_point deadline);

 private:
  // Reads what the server has written into `pending_`; false at its end or on a read error.
  bool read_available();

  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string pending_;      // bytes read past the last line handed out
  std::size_t scanned_ = 0;  // bytes of `pending_` known to hold no line feed
};

}  // namespace mcp_call

#endif  // MCP_CALL_SERVER_PROCESS_H_
