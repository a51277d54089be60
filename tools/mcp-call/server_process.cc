// The part of the child process handling that is the same on every system: taking the server's
// output apart into lines.
#include "server_process.h"

namespace mcp_call {

ServerProcess::Outcome ServerProcess::receive(std::string& line, Clock::time_point deadline,
                                              std::size_t most_bytes) {
  while (true) {
    // Only bytes that arrived since the last look are searched: a long line costs one pass.
    const std::size_t feed = pending_.find('\n', scanned_);
    if (feed != std::string::npos) {
      if (feed > most_bytes) return Outcome::kTooLong;
      line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      scanned_ = 0;
      return Outcome::kDone;
    }
    scanned_ = pending_.size();
    if (pending_.size() > most_bytes) return Outcome::kTooLong;
    if (Clock::now() >= deadline) return Outcome::kTimedOut;
    if (const Outcome outcome = read_more(deadline); outcome != Outcome::kDone) return outcome;
  }
}

}  // namespace mcp_call
