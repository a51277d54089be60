// A server program run as a child process, spoken to one line at a time.
#ifndef MCP_CALL_SERVER_PROCESS_H_
#define MCP_CALL_SERVER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace mcp_call {

class ServerProcess {
 public:
  enum class ReadStatus { kLine, kClosed, kTimedOut };

  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  // Starts `command` (found on PATH when it has no slash) with no arguments, its standard error
  // shared with ours. Returns an empty text on success, otherwise why it could not start.
  std::string start(const std::string& command);

  // Writes `line` and a line feed to the server. Returns false when the server no longer reads.
  bool send(std::string_view line);

  // Reads the next line the server writes, without its line feed, waiting at most `timeout`.
  ReadStatus receive(std::string& line, std::chrono::milliseconds timeout);

  // Closes the server's input and waits up to `timeout` for it to end, killing it after that.
  // Returns the exit status, or 128 plus the signal number when a signal ended it.
  int finish(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string pending_;  // bytes read past the last line handed out
};

}  // namespace mcp_call

#endif  // MCP_CALL_SERVER_PROCESS_H_
