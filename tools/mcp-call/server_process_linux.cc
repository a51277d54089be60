// Linux's part of the process handling: mcp-call as the child subreaper, and its children read
// from /proc.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include "server_process_posix_internal.h"

namespace mcp_call::internal {

void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

namespace {

// Reads the process ids in /proc/self/task/<pid>/children (mcp-call has one thread) into `ids`.
// Returns how many, at most `room`; 0 when there are none or the file cannot be read.
std::size_t read_children(pid_t* ids, std::size_t room) {
  // The path is put together by hand: nothing here may allocate, for the signal handler.
  char path[64] = "/proc/self/task/";
  std::size_t at = 16;
  char digits[16];
  std::size_t count = 0;
  for (pid_t pid = getpid(); pid > 0; pid /= 10)
    digits[count++] = static_cast<char>('0' + pid % 10);
  while (count > 0) path[at++] = digits[--count];
  const char tail[] = "/children";
  for (const char c : tail) path[at++] = c;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  std::size_t length = 0;
  ssize_t n;
  while (length < sizeof text && (n = read(fd, text + length, sizeof text - length)) > 0)
    length += static_cast<std::size_t>(n);
  close(fd);
  std::size_t found = 0;
  pid_t id = 0;
  for (std::size_t k = 0; k < length && found < room; ++k) {
    if (text[k] >= '0' && text[k] <= '9') {
      id = id * 10 + (text[k] - '0');
    } else if (id > 0) {
      ids[found++] = id;
      id = 0;
    }
  }
  if (id > 0 && found < room) ids[found++] = id;
  return found;
}

}  // namespace

void end_children() {
  // Bounded, should a descendant keep starting others faster than they end.
  for (int round = 0; round < 1000; ++round) {
    pid_t children[256];
    const std::size_t count = read_children(children, sizeof children / sizeof children[0]);
    if (count == 0) return;
    for (std::size_t k = 0; k < count; ++k) kill(children[k], SIGKILL);
    for (std::size_t k = 0; k < count; ++k) waitpid(children[k], nullptr, 0);
  }
}

}  // namespace mcp_call::internal
