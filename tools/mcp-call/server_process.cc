// The part of the child process handling that is the same on every system: taking the server's
// output apart into lines.
#include "server_process.h"

#include <algorithm>

namespace mcp_call {

ServerProcess::Outcome ServerProcess::receive(std::string& line, Clock::time_point deadline,
                                              std::size_t most_bytes) {
  while (true) {
    if (Clock::now() >= deadline) return Outcome::kTimedOut;
    // Only bytes that arrived since the last look are searched: a long line costs one pass.
    const std::size_t feed = pending_.find('\n', std::max(scanned_, begin_));
    if (feed != std::string::npos) {
      if (feed - begin_ > most_bytes) return Outcome::kTooLong;
      line.assign(pending_, begin_, feed - begin_);
      begin_ = scanned_ = feed + 1;
      if (begin_ >= pending_.size() / 2) {
        pending_.erase(0, begin_);
        last_start_ -= std::min(last_start_, begin_);
        begin_ = scanned_ = 0;
      }
      return Outcome::kDone;
    }
    scanned_ = pending_.size();
    if (pending_.size() - begin_ > most_bytes) return Outcome::kTooLong;
    if (const Outcome outcome = read_more(deadline); outcome != Outcome::kDone) return outcome;
  }
}

std::string ServerProcess::take_errors(bool all, std::size_t& dropped) {
  read_errors();
  dropped = errors_dropped_;
  errors_dropped_ = 0;
  const std::size_t end = all ? errors_.size() : errors_.rfind('\n') + 1;  // 0 when none
  std::string taken = errors_.substr(0, end);
  errors_.erase(0, end);
  return taken;
}

void ServerProcess::keep_errors(std::string_view bytes) {
  const std::size_t room = kMostErrorBytes - std::min(kMostErrorBytes, errors_.size());
  const std::size_t kept = std::min(room, bytes.size());
  errors_.append(bytes.data(), kept);
  errors_dropped_ += bytes.size() - kept;
}

void ServerProcess::took_output(std::size_t count) {
  const std::size_t from = pending_.size() - count;
  for (std::size_t at = pending_.size(); at > from; --at) {
    if (pending_[at - 1] == '\n') {
      last_start_ = at;
      return;
    }
  }
}

}  // namespace mcp_call
