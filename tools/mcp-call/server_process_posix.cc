// Child process handling with posix_spawn and poll, so that a server that stops answering, or
// answers without end, cannot hang the host tool, and leaves nothing running behind it. What
// differs between Linux and macOS (taking in the orphans of the server's descendants) is in
// server_process_linux.cc and server_process_macos.cc.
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

#include "server_process.h"
#include "server_process_posix_internal.h"

extern char** environ;

namespace mcp_call {
namespace {

// The server's process group, for the signal handlers; 0 when no server runs.
volatile sig_atomic_t server_group = 0;

// Ends the server's group and every descendant left, then mcp-call itself by the same signal,
// so that whoever started mcp-call sees the conventional status. Only async-signal-safe calls.
void end_group_and_self(int signal_number) {
  if (server_group > 0) {
    kill(-static_cast<pid_t>(server_group), SIGKILL);
    internal::end_children();
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The signals whose default action ends a process: each ends the server's group before it ends
// mcp-call, a CPU-time limit or a profiling timer as much as Ctrl+C or Ctrl+\. SIGPIPE is not
// among them: mcp-call ignores it and takes a closed pipe as a failed write.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// The ending signals mcp-call handles: all but those it was started with ignored (as a shell's
// `cmd &` ignores SIGINT and SIGQUIT), which stay ignored, by mcp-call and by the server alike.
// Read once, before mcp-call installs a handler of its own.
const sigset_t& ending_signals() {
  static const sigset_t set = [] {
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal_number : kEndingSignals) {
      struct sigaction current {};
      sigaction(signal_number, nullptr, &current);
      if (current.sa_handler != SIG_IGN) sigaddset(&handled, signal_number);
    }
    return handled;
  }();
  return set;
}

void on_signals(void (*handler)(int)) {
  for (const int signal_number : kEndingSignals) {
    if (sigismember(&ending_signals(), signal_number) != 1) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

// A pipe whose two ends are closed in the server once it starts (after they are moved to its
// standard input and output). pipe and fcntl rather than pipe2, which macOS lacks; mcp-call has
// one thread, so no other spawn can come between the two.
bool make_pipe(int ends[2]) {
  if (pipe(ends) != 0) return false;
  for (int k = 0; k < 2; ++k) fcntl(ends[k], F_SETFD, FD_CLOEXEC);
  return true;
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

struct ServerProcess::System {
  pid_t pid = -1;
  int to_server = -1;
  int from_server = -1;
  int errors_from_server = -1;
};

ServerProcess::ServerProcess() : system_(std::make_unique<System>()) {}

ServerProcess::~ServerProcess() {
  if (system_->pid > 0) finish(Clock::now() + std::chrono::seconds(1));
}

std::optional<std::string> ServerProcess::start(const std::string& command) {
  signal(SIGPIPE, SIG_IGN);
  internal::adopt_orphans();
  int to_child[2], from_child[2], errors_of_child[2];
  if (!make_pipe(to_child)) return std::strerror(errno);
  if (!make_pipe(from_child)) {
    const int error = errno;
    close(to_child[0]);
    close(to_child[1]);
    return std::strerror(error);
  }
  if (!make_pipe(errors_of_child)) {
    const int error = errno;
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
    return std::strerror(error);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors_of_child[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults = ending_signals();
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>(command.c_str()), nullptr};
  // The ending signals wait until the server's group is known: one that came between the spawn
  // and noting the group would leave the server running. The server itself starts with none of
  // them blocked and their default actions.
  const sigset_t blocked = ending_signals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &blocked, &before);
  on_signals(end_group_and_self);
  const int error =
      posix_spawnp(&system_->pid, command.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(to_child[0]);
  close(from_child[1]);
  close(errors_of_child[1]);
  if (error != 0) {
    system_->pid = -1;
    on_signals(SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(to_child[1]);
    close(from_child[0]);
    close(errors_of_child[0]);
    return std::strerror(error);
  }
  server_group = system_->pid;
  sigprocmask(SIG_SETMASK, &before, nullptr);  // a signal that came meanwhile is taken here
  system_->to_server = to_child[1];
  system_->from_server = from_child[0];
  system_->errors_from_server = errors_of_child[0];
  fcntl(system_->to_server, F_SETFL, fcntl(system_->to_server, F_GETFL) | O_NONBLOCK);
  fcntl(system_->errors_from_server, F_SETFL,
        fcntl(system_->errors_from_server, F_GETFL) | O_NONBLOCK);
  return std::nullopt;
}

void ServerProcess::read_errors() {
  char chunk[65536];
  while (system_->errors_from_server >= 0) {
    const ssize_t n = read(system_->errors_from_server, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      close(system_->errors_from_server);
      system_->errors_from_server = -1;
      return;
    }
    keep_errors(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
}

namespace {

// Reads what `fd` has onto the end of `pending`. Returns the bytes read, or 0 at its end or on a
// read error.
std::size_t read_available(int fd, std::string& pending) {
  char chunk[65536];
  while (true) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      pending.append(chunk, static_cast<std::size_t>(n));
      return static_cast<std::size_t>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace

ServerProcess::Outcome ServerProcess::read_more(Clock::time_point deadline) {
  while (true) {
    // The server's standard error is read in the same wait (poll passes over a closed one, -1).
    pollfd entries[2] = {{system_->from_server, POLLIN, 0},
                         {system_->errors_from_server, POLLIN, 0}};
    const int ready = poll(entries, 2, milliseconds_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Outcome::kTimedOut;
    if (entries[1].revents != 0) read_errors();
    if (entries[0].revents == 0) continue;
    const std::size_t got = read_available(system_->from_server, pending_);
    took_output(got);
    return got > 0 ? Outcome::kDone : Outcome::kClosed;
  }
}

ServerProcess::Outcome ServerProcess::send(std::string_view line, Clock::time_point deadline,
                                           std::size_t most_bytes) {
  std::string_view rest = line;
  bool feed_written = false;
  bool output_open = true;
  while (!rest.empty() || !feed_written) {
    if (Clock::now() >= deadline) return Outcome::kTimedOut;
    if (!unended_line_fits(most_bytes)) return Outcome::kTooLong;
    // A server that writes while it is sent a long request must not fill its own pipe and
    // stall, so its output is read meanwhile, up to a reply's length of it.
    const bool reading = output_open && room_for_output(most_bytes);
    pollfd entries[3] = {{system_->to_server, POLLOUT, 0},
                         {reading ? system_->from_server : -1, POLLIN, 0},
                         {system_->errors_from_server, POLLIN, 0}};
    const int ready = poll(entries, 3, milliseconds_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Outcome::kTimedOut;
    if (entries[2].revents != 0) read_errors();
    if (reading && entries[1].revents != 0) {
      const std::size_t got = read_available(system_->from_server, pending_);
      took_output(got);
      output_open = got > 0;
      continue;  // the line's length is looked at again above
    }
    if (entries[0].revents & (POLLERR | POLLHUP)) return Outcome::kClosed;
    if ((entries[0].revents & POLLOUT) == 0) continue;
    char feed = '\n';
    iovec pieces[2] = {{const_cast<char*>(rest.data()), rest.size()}, {&feed, 1}};
    const ssize_t n =
        rest.empty() ? write(system_->to_server, &feed, 1) : writev(system_->to_server, pieces, 2);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return Outcome::kClosed;
    const auto written = static_cast<std::size_t>(n);
    feed_written = written > rest.size() || (rest.empty() && written == 1);
    rest.remove_prefix(std::min(written, rest.size()));
  }
  return Outcome::kDone;
}

ServerProcess::Ending ServerProcess::finish(Clock::time_point deadline, Output output) {
  if (system_->to_server >= 0) close(system_->to_server);
  system_->to_server = -1;
  if (output == Output::kClose && system_->from_server >= 0) {
    close(system_->from_server);
    system_->from_server = -1;
  }
  Ending ending;
  int status = 0;
  while (system_->pid > 0) {
    const pid_t done = waitpid(system_->pid, &status, WNOHANG);
    if (done == system_->pid) break;
    if (done < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      kill(-system_->pid, SIGKILL);
      waitpid(system_->pid, &status, 0);
      ending.killed_at_deadline = true;
      break;
    }
    // The server's standard error is read while it ends, so that it never stalls writing
    // there, and the output too where it is drained.
    pollfd entries[2] = {{system_->from_server, POLLIN, 0},
                         {system_->errors_from_server, POLLIN, 0}};
    if (entries[0].fd < 0 && entries[1].fd < 0) {
      usleep(2000);
      continue;
    }
    if (poll(entries, 2, std::min(2, milliseconds_left(deadline))) <= 0) continue;
    if (entries[1].revents != 0) read_errors();
    if (entries[0].revents == 0) continue;
    char chunk[65536];
    const ssize_t n = read(system_->from_server, chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EINTR)) {
      close(system_->from_server);
      system_->from_server = -1;
    }
  }
  if (system_->from_server >= 0) close(system_->from_server);
  system_->from_server = -1;
  // What it wrote as it ended; the pipe closes once every descendant holding it has gone.
  read_errors();
  if (system_->pid <= 0) return ending;
  // Whatever the server left running in its group goes with it, and every descendant that left
  // the group and came to mcp-call when its parent ended.
  kill(-system_->pid, SIGKILL);
  internal::end_children();
  read_errors();
  if (system_->errors_from_server >= 0) close(system_->errors_from_server);
  system_->errors_from_server = -1;
  server_group = 0;
  on_signals(SIG_DFL);
  system_->pid = -1;
  ending.status = exit_status_of(status);
  return ending;
}

}  // namespace mcp_call
