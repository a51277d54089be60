// A server program run as a child process, in a process group (POSIX) or job (Windows) of its
// own, spoken to one line at a time, every exchange bounded by a deadline. One contract, a source
// per system: server_process_posix.cc and server_process_windows.cc, beside server_process.cc,
// which is the same on both.
#ifndef MCP_CALL_SERVER_PROCESS_H_
#define MCP_CALL_SERVER_PROCESS_H_

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host_system.h"

namespace mcp_call {

class ServerProcess {
 public:
  enum class Outcome { kDone, kClosed, kTimedOut, kTooLong };

  // How the server ended: its exit status, or 128 plus the signal that ended it, and whether
  // that signal was mcp-call's, sent because the server did not end by the deadline.
  struct Ending {
    int status = -1;
    bool killed_at_deadline = false;
  };

  ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  // Starts `command` (found on PATH when it has no slash) with no arguments, in a process group
  // or job of its own from its first instruction. Its standard error is a pipe of mcp-call's
  // own, read in every wait below and kept for `take_errors`, so that a server that writes there
  // never stalls, and mcp-call decides when and how it reaches the user. Until it is finished,
  // every signal whose default action ends a process but those mcp-call was started with
  // ignored (Windows: Ctrl+C and Ctrl+Break) end that group and every descendant before they end
  // mcp-call, also when they come while it starts. Returns nullopt, or why it could not start.
  std::optional<std::string> start(const std::string& command);

  // Writes `line` and a line feed to the server by `deadline`, without copying it, keeping what
  // the server writes meanwhile for `receive`, up to `most_bytes` of it: beyond that the server
  // waits, as its pipe fills, until the line is in. kClosed: the server no longer reads;
  // kTimedOut: it did not take the whole line in time; kTooLong: a line it wrote meanwhile grew
  // past `most_bytes` without a line feed.
  Outcome send(std::string_view line, Clock::time_point deadline, std::size_t most_bytes);

  // Reads the next line the server writes, without its line feed, by `deadline`, which is
  // checked at every call and every read, however much data keeps coming. kClosed: the server
  // closed its output first; kTooLong: more than `most_bytes` came without a line feed.
  Outcome receive(std::string& line, Clock::time_point deadline, std::size_t most_bytes);

  // Hands out what the server has written to its standard error since the last call: whole
  // lines, or everything with `all` (at its end). `dropped` counts the bytes left out beyond
  // the kMostErrorBytes kept between two calls.
  std::string take_errors(bool all, std::size_t& dropped);
  static constexpr std::size_t kMostErrorBytes = 64 * 1024;

  // What becomes of the server's output while it ends: closed with its input, or, after a good
  // answer, read and dropped until it exits, so that a last notification it writes as it ends
  // never meets a closed pipe.
  enum class Output { kClose, kDrain };

  // Closes the server's input and waits until `deadline` for it to end, killing it after that;
  // then ends whatever is left of its process group or job, and on Linux every descendant that
  // left the group.
  Ending finish(Clock::time_point deadline, Output output = Output::kClose);

 private:
  // The system's handles on the server and its pipes.
  struct System;

  // Waits until `deadline` for what the server writes and appends it to `pending_`. kClosed: the
  // server closed its output, or reading it failed.
  Outcome read_more(Clock::time_point deadline);

  // Reads what the server has written to its standard error, without waiting, into `errors_`.
  void read_errors();
  // Keeps `bytes` read from the server's standard error, up to kMostErrorBytes not yet handed
  // out; the rest is counted in `errors_dropped_`.
  void keep_errors(std::string_view bytes);

  // Takes note of `count` bytes just appended to `pending_` (where the last line starts).
  void took_output(std::size_t count);
  // Whether the last line in `pending_`, not yet ended by a line feed, is still within
  // `most_bytes`.
  bool unended_line_fits(std::size_t most_bytes) const {
    return pending_.size() - std::max(last_start_, begin_) <= most_bytes;
  }
  // Whether the server's output not yet handed out leaves room to read more while a request is
  // being sent.
  bool room_for_output(std::size_t most_bytes) const {
    return pending_.size() - begin_ <= most_bytes;
  }

  std::unique_ptr<System> system_;
  // What the server wrote and no line has been handed out of yet starts at `begin_`: handed-out
  // lines are dropped from the front only once they fill half the buffer, so that many short
  // lines cost time in proportion to their bytes.
  std::string pending_;
  std::size_t begin_ = 0;
  std::size_t scanned_ = 0;     // bytes of `pending_` before this are known to hold no line feed
  std::size_t last_start_ = 0;  // where the last line in `pending_` starts
  // The server's standard error not yet handed out, and the bytes left out beyond its bound.
  std::string errors_;
  std::size_t errors_dropped_ = 0;
};

}  // namespace mcp_call

#endif  // MCP_CALL_SERVER_PROCESS_H_
