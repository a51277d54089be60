// Child process handling with posix_spawn and poll, so that a server that stops answering, or
// answers without end, cannot hang the host tool, and leaves nothing running behind it.
#include "server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace mcp_call {
namespace {

// The server's process group, for the signal handlers; 0 when no server runs.
volatile sig_atomic_t server_group = 0;

// Ends the server's group, then mcp-call itself by the same signal, so that whoever started
// mcp-call sees the conventional status.
void end_group_and_self(int signal_number) {
  if (server_group > 0) kill(-static_cast<pid_t>(server_group), SIGKILL);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void on_signals(void (*handler)(int)) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ServerProcess::~ServerProcess() {
  if (pid_ > 0) finish(Clock::now() + std::chrono::seconds(1));
}

std::optional<std::string> ServerProcess::start(const std::string& command) {
  signal(SIGPIPE, SIG_IGN);
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return std::strerror(errno);
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    const int error = errno;
    close(to_child[0]);
    close(to_child[1]);
    return std::strerror(error);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
    sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(command.c_str()), nullptr};
  // The handlers go in first: a signal between the spawn and them would leave the group behind.
  on_signals(end_group_and_self);
  const int error = posix_spawnp(&pid_, command.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(to_child[0]);
  close(from_child[1]);
  if (error != 0) {
    pid_ = -1;
    on_signals(SIG_DFL);
    close(to_child[1]);
    close(from_child[0]);
    return std::strerror(error);
  }
  server_group = pid_;
  to_server_ = to_child[1];
  from_server_ = from_child[0];
  fcntl(to_server_, F_SETFL, fcntl(to_server_, F_GETFL) | O_NONBLOCK);
  return std::nullopt;
}

bool ServerProcess::read_available() {
  char chunk[65536];
  while (true) {
    const ssize_t n = read(from_server_, chunk, sizeof chunk);
    if (n > 0) {
      pending_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

ServerProcess::Outcome ServerProcess::send(std::string_view line, Clock::time_point deadline) {
  std::string_view rest = line;
  bool feed_written = false;
  bool output_open = true;
  while (!rest.empty() || !feed_written) {
    if (Clock::now() >= deadline) return Outcome::kTimedOut;
    // A server that writes while it is sent a long request must not fill its own pipe and
    // stall, so its output is read meanwhile.
    pollfd entries[2] = {{to_server_, POLLOUT, 0}, {from_server_, POLLIN, 0}};
    const int ready = poll(entries, output_open ? 2 : 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Outcome::kTimedOut;
    if (output_open && entries[1].revents != 0) output_open = read_available();
    if (entries[0].revents & (POLLERR | POLLHUP)) return Outcome::kClosed;
    if ((entries[0].revents & POLLOUT) == 0) continue;
    char feed = '\n';
    iovec pieces[2] = {{const_cast<char*>(rest.data()), rest.size()}, {&feed, 1}};
    const ssize_t n = rest.empty() ? write(to_server_, &feed, 1) : writev(to_server_, pieces, 2);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return Outcome::kClosed;
    const auto written = static_cast<std::size_t>(n);
    feed_written = written > rest.size() || (rest.empty() && written == 1);
    rest.remove_prefix(std::min(written, rest.size()));
  }
  return Outcome::kDone;
}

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
    pollfd entry{from_server_, POLLIN, 0};
    const int ready = poll(&entry, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Outcome::kTimedOut;
    if (!read_available()) return Outcome::kClosed;
  }
}

ServerProcess::Ending ServerProcess::finish(Clock::time_point deadline) {
  if (to_server_ >= 0) close(to_server_);
  if (from_server_ >= 0) close(from_server_);
  to_server_ = from_server_ = -1;
  Ending ending;
  if (pid_ <= 0) return ending;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      ending.killed_at_deadline = true;
      break;
    }
    usleep(2000);
  }
  // Whatever the server left running in its group goes with it.
  kill(-pid_, SIGKILL);
  server_group = 0;
  on_signals(SIG_DFL);
  pid_ = -1;
  ending.status = exit_status_of(status);
  return ending;
}

}  // namespace mcp_call
