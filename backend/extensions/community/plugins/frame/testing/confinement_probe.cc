// Confines itself as the servers do, then makes the call its argument names, to show what the
// confinement does with it (the Linux filter kills the process, the macOS limits make the call
// fail):
//   open            opens a file
//   socket          makes a socket
//   pipe            makes a pipe
//   write-3         writes to descriptor 3
//   read-1          reads from standard output
//   exec-mapping    maps anonymous memory that may be executed
//   file-mapping    maps standard input, a file, shared
//   mprotect        makes a mapping executable afterwards
//   kill-parent     sends signal 0 to the process that started it
//   abort           aborts, as a failed assertion does
//   descriptors     writes the numbers of the descriptors from 3 up that are still open
// With a second argument `no-close-range` (Linux), close_range fails with ENOSYS first, as on
// kernels before 5.9. Exits 77 when the system refused the confinement, 1 when a forbidden call
// succeeded, 3 when it failed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#if !FRAME_PLATFORM_MACOS
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/platform.h"

namespace {

#if !FRAME_PLATFORM_MACOS
// A filter of its own, stacked before the servers': close_range answers ENOSYS.
bool refuse_close_range() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{sizeof program / sizeof program[0], program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}
#else
bool refuse_close_range() { return false; }
#endif

// Writes the descriptors from 3 to 4095 that are open, one per line; poll marks a closed one
// POLLNVAL, and poll is one of the calls the filter allows.
void write_open_descriptors() {
  std::string open;
  for (int fd = 3; fd < 4096; ++fd) {
    pollfd entry{fd, 0, 0};
    if (poll(&entry, 1, 0) >= 0 && (entry.revents & POLLNVAL) == 0)
      open += std::to_string(fd) + "\n";
  }
  if (!open.empty() && write(STDOUT_FILENO, open.data(), open.size()) < 0) std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "open";
  if (argc > 2 && std::string_view(argv[2]) == "no-close-range" && !refuse_close_range()) return 77;
  if (!frame::confine_process()) return 77;
  char byte = 'x';
  if (mode == "open") {
    if (open("/dev/null", O_RDONLY) < 0) return 3;
  } else if (mode == "socket") {
    if (socket(AF_UNIX, SOCK_STREAM, 0) < 0) return 3;
  } else if (mode == "pipe") {
    int ends[2];
    if (pipe(ends) < 0) return 3;
  } else if (mode == "write-3") {
    if (write(3, &byte, 1) < 0) return 3;
  } else if (mode == "read-1") {
    if (read(STDOUT_FILENO, &byte, 1) < 0) return 3;
  } else if (mode == "exec-mapping") {
    mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else if (mode == "file-mapping") {
    mmap(nullptr, 4096, PROT_READ, MAP_SHARED, STDIN_FILENO, 0);
  } else if (mode == "mprotect") {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 2;
    mprotect(page, 4096, PROT_READ | PROT_EXEC);
  } else if (mode == "kill-parent") {
    kill(getppid(), 0);
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "descriptors") {
    write_open_descriptors();
    _exit(0);  // no exit handlers: a sanitizer's leak check would make calls of its own
  } else {
    return 2;
  }
  return 1;
}
