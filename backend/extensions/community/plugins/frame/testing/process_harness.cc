// Child processes for process-level tests, driven with poll(2) so that a test never deadlocks on
// a full pipe in either direction.
#include "frame/testing/process_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

extern char** environ;

namespace frame_testing {
namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Close-on-exec keeps the parent's pipe ends out of the child. A child that inherited the write
// end of its own standard input would never see end of file. The copies that spawn_child makes
// with dup2 do not carry the flag.
void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

std::size_t count_lines(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

// Feeds the input and collects both outputs in one poll loop, then reaps the child. The loop ends
// when both outputs are closed, not when the input is used up, so input_written can be smaller
// than the input if the child stops reading early.
ProcessResult run_process(const std::string& program, std::string_view input,
                          const ProcessOptions& options) {
  // Holds for the whole process from here on: writing to a child that has gone then fails with
  // EPIPE instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  make_pipe(in_pipe);
  make_pipe(out_pipe);
  make_pipe(err_pipe);

  // O_NONBLOCK belongs to the open file description, which dup2 shares, so setting it here before
  // the spawn makes the child's own standard input and output nonblocking.
  if (options.nonblocking_pipes) {
    set_nonblocking(in_pipe[0]);
    set_nonblocking(out_pipe[1]);
  }
  // Closing wins over a path, and a path over the pipe; standard output is chosen in the same
  // order.
  const ChildFd child_in = options.close_stdin ? ChildFd::closed()
                           : !options.stdin_path.empty()
                               ? ChildFd::file(options.stdin_path, O_RDONLY)
                               : ChildFd::descriptor(in_pipe[0]);
  const ChildFd child_out = options.close_stdout ? ChildFd::closed()
                            : !options.stdout_path.empty()
                                ? ChildFd::file(options.stdout_path, options.stdout_flags)
                                : ChildFd::descriptor(out_pipe[1]);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  int pid = -1;
  try {
    pid = spawn_child(argv, child_in, child_out, ChildFd::descriptor(err_pipe[1]));
  } catch (...) {
    for (const int fd :
         {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    throw;
  }
  // The child has its own copies now. Were the write ends kept open here, reading the outputs
  // would never reach end of file and the loop below would not end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  ProcessResult result;
  int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
  // poll only promises room for some bytes. A blocking write of a large input would wait for the
  // child to read while the child waits for its output to be read.
  set_nonblocking(in_fd);
  set_nonblocking(out_fd);
  set_nonblocking(err_fd);
  // With zero lines wanted the child finds its output without a reader from the start; with a path
  // its output goes to the file. An output already at -1 is left out of the poll loop.
  if (options.close_stdout_after_lines == std::size_t{0} || !options.stdout_path.empty()) {
    close(out_fd);
    out_fd = -1;
  }
  // With nothing to send, closing at once gives a child on the pipe its end of file.
  if (options.close_stdin || !options.stdin_path.empty() || input.empty()) {
    close(in_fd);
    in_fd = -1;
  }

  char chunk[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == in_fd) {
        const ssize_t n =
            write(in_fd, input.data() + result.input_written, input.size() - result.input_written);
        if (n > 0) result.input_written += static_cast<std::size_t>(n);
        // Closing after the last byte tells the child that the input is complete. An error such as
        // EPIPE also ends the writing, while EAGAIN and EINTR leave the rest for the next round.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || result.input_written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      std::string& sink = fd == out_fd ? result.out : result.err;
      std::size_t want = sizeof chunk;
      // Plays a slow host: small reads with a pause of 200 microseconds before each, so that the
      // child's output pipe can fill up.
      if (fd == out_fd && options.slow_read_chunk > 0) {
        want = std::min(want, options.slow_read_chunk);
        usleep(200);
      }
      const ssize_t n = read(fd, chunk, want);
      if (n > 0) {
        sink.append(chunk, static_cast<std::size_t>(n));
        // The limit is checked after a whole read, so more lines may be kept than asked for: with
        // a limit of 2, one read of "a\nb\nc\n" keeps all three and then closes.
        if (fd == out_fd && options.close_stdout_after_lines &&
            count_lines(result.out) >= *options.close_stdout_after_lines) {
          close(out_fd);
          out_fd = -1;
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);

  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage would mix in children reaped
  // earlier.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_resident_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The file actions run in the child before the program starts, in the order of the table: standard
// input, output, error.
int spawn_child(const std::vector<std::string>& argv, const ChildFd& in, const ChildFd& out,
                const ChildFd& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::pair<const ChildFd*, int> standard[] = {
      {&in, STDIN_FILENO}, {&out, STDOUT_FILENO}, {&err, STDERR_FILENO}};
  for (const auto& [child_fd, target] : standard) {
    switch (child_fd->kind) {
      case ChildFd::Kind::kInherit:
        break;
      case ChildFd::Kind::kDescriptor:
        posix_spawn_file_actions_adddup2(&actions, child_fd->fd, target);
        break;
      case ChildFd::Kind::kPath:
        // The mode 0600 matters only when the flags create the file.
        posix_spawn_file_actions_addopen(&actions, target, child_fd->path.c_str(), child_fd->flags,
                                         0600);
        break;
      case ChildFd::Kind::kClosed:
        posix_spawn_file_actions_addclose(&actions, target);
        break;
    }
  }
  // A cross build's tests run the programs through the emulator that runs the tests themselves:
  // without binfmt_misc the kernel cannot start a foreign program on its own.
  std::vector<char*> args;
  if (under_emulator()) args.push_back(std::getenv("PLUGINS_TEST_EMULATOR"));
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The caller may ignore SIGPIPE for itself; the child starts with the default disposition, as
  // under a host that leaves it alone, so a server must ignore it on its own.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the SIG_IGN set by run_process or write_all
  // would otherwise reach the child.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // Returns the error number itself and does not report through errno, hence strerror(spawned)
  // below.
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0)
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
  return pid;
}

// Repeats after short writes until everything is out. It returns false on any error but EINTR,
// EAGAIN included, so it is meant for blocking descriptors.
bool write_all(int fd, std::string_view bytes) {
  signal(SIGPIPE, SIG_IGN);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string proc_status_field(int pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow directly, so a field name that only begins a longer one does not
    // match. For "VmRSS" the line "VmRSS:\t  1234 kB" gives "1234 kB".
    if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() &&
        line[field.size()] == ':') {
      const std::size_t start = line.find_first_not_of(" \t", field.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "";
}

long proc_status_kib(int pid, std::string_view field) {
  const std::string value = proc_status_field(pid, field);
  // stol stops at the blank before the unit: "1234 kB" gives 1234. A field that cannot be read
  // gives -1.
  return value.empty() ? -1 : std::stol(value);
}

bool under_emulator() {
  const char* const emulator = std::getenv("PLUGINS_TEST_EMULATOR");
  return emulator != nullptr && *emulator != '\0';
}

bool sanitizer_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

bool memory_figures_are_real() { return !sanitizer_build() && !under_emulator(); }

Child::Child(const std::string& program, const std::vector<std::string>& arguments) {
  int in_pipe[2], out_pipe[2];
  make_pipe(in_pipe);
  make_pipe(out_pipe);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // A constructor that throws gets no destructor call, so the pipe ends are closed here.
  try {
    pid_ = spawn_child(argv, ChildFd::descriptor(in_pipe[0]), ChildFd::descriptor(out_pipe[1]),
                       ChildFd());
  } catch (...) {
    for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    throw;
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
}

Child::~Child() {
  if (pid_ > 0) {
    // Killing first keeps the wait in finish from hanging on a child that ignores its end of
    // input. After an earlier finish pid_ is -1 and this is skipped.
    kill(pid_, SIGKILL);
    finish();
  }
  if (out_ >= 0) close(out_);
}

void Child::write(std::string_view bytes) {
  if (!write_all(in_, bytes)) throw std::runtime_error("the child stopped reading");
}

// One read may bring several lines or part of one; pending_ keeps the surplus. After "a\nb" this
// returns "a\n" and keeps "b". At end of output it returns the unfinished rest without a line
// feed, then empty strings.
std::string Child::read_line() {
  char chunk[65536];
  while (true) {
    const std::size_t feed = pending_.find('\n');
    if (feed != std::string::npos) {
      std::string line = pending_.substr(0, feed + 1);
      pending_.erase(0, feed + 1);
      return line;
    }
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::exchange(pending_, {});
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Child::status_field(std::string_view field) const {
  const std::string value = proc_status_field(pid_, field);
  if (value.empty()) throw std::runtime_error("no " + std::string(field) + " in /proc status");
  return value;
}

long Child::status_kib(std::string_view field) const { return std::stol(status_field(field)); }

int Child::finish() {
  // Must come before the wait: a server that reads until end of input would otherwise never exit.
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Follows the shell's convention: death by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Transcript read_transcript(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read transcript " + path);
  Transcript transcript;
  std::string line;
  while (std::getline(file, line)) {
    // A "> " line opens a step and each "< " line adds to the latest one: "> a", "< b", "< c" make
    // one step with request "a\n" and replies "b\nc\n". A reply before the first request is
    // rejected as a bad line.
    if (line.rfind("> ", 0) == 0) {
      transcript.steps.push_back({line.substr(2) + "\n", ""});
      transcript.input += transcript.steps.back().request;
    } else if (line.rfind("< ", 0) == 0 && !transcript.steps.empty()) {
      transcript.steps.back().replies += line.substr(2) + "\n";
      transcript.expected_output += line.substr(2) + "\n";
    } else if (!line.empty() && line[0] != '#') {
      throw std::runtime_error("bad transcript line in " + path + ": " + line);
    }
  }
  return transcript;
}

}  // namespace frame_testing
