// Confines itself as the servers do, then makes the call its argument names, to show what the
// confinement does with it (the Linux filter kills the process, the macOS limits make the call
// fail):
//   open            opens a file
//   socket          makes a socket
//   pipe            makes a pipe
//   write-3         writes to descriptor 3
//   read-1          reads from standard output
//   writev-0        writes gathered pieces to a standard input that is open for writing too
//   dup-1           duplicates standard output with fcntl
//   tgkill-other    sends SIGABRT to a thread of another process
//   i386-call       makes a 32-bit system call whose number and argument the 64-bit table
//                   allows (x86-64 only: int 0x80)
//   locked-mapping  maps anonymous memory locked in RAM (MAP_LOCKED)
//   madvise         gives the kernel advice about memory
//   exec-mapping    maps anonymous memory that may be executed
//   file-mapping    maps standard input, a file, shared
//   mprotect        makes a mapping executable afterwards
//   kill-parent     sends signal 0 to the process that started it
//   abort           aborts, as a failed assertion does
//   descriptors     writes the numbers of the descriptors from 3 up to the hard limit that are
//                   still open
// With a second argument `no-close-range` (Linux), close_range fails with ENOSYS first, as on
// kernels before 5.9; with `no-listing`, opening any file fails too, as without /proc. Exits 77
// when the system refused the confinement, 1 when a forbidden call succeeded, 3 when it failed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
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
// A filter of its own, stacked before the servers': close_range answers ENOSYS, and with
// `no_files` opening a file answers ENOENT.
bool refuse_close_range(bool no_files) {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, no_files ? SECCOMP_RET_ERRNO | ENOENT : SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{sizeof program / sizeof program[0], program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}
#else
bool refuse_close_range(bool) { return false; }
#endif

// Writes the descriptors from 3 below `most` that are open, one per line; poll marks a closed one
// POLLNVAL, and poll is one of the calls the filter allows.
void write_open_descriptors(rlim_t most) {
  std::string open;
  for (int fd = 3; static_cast<rlim_t>(fd) < most && fd < (1 << 20); ++fd) {
    pollfd entry{fd, 0, 0};
    if (poll(&entry, 1, 0) >= 0 && (entry.revents & POLLNVAL) == 0)
      open += std::to_string(fd) + "\n";
  }
  if (!open.empty() && write(STDOUT_FILENO, open.data(), open.size()) < 0) std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "open";
  const std::string_view variant = argc > 2 ? argv[2] : "";
  if ((variant == "no-close-range" || variant == "no-listing") &&
      !refuse_close_range(variant == "no-listing"))
    return 77;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);  // before the confinement, which forbids asking
  if (mode == "writev-0") {
    // A standard input open for reading and writing, as a socket or a terminal a host hands
    // over would be.
    const int both = open("/dev/null", O_RDWR);
    if (both < 0 || dup2(both, STDIN_FILENO) < 0) return 2;
    close(both);
  }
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
  } else if (mode == "writev-0") {
    iovec pieces[2] = {{&byte, 1}, {&byte, 1}};
    if (writev(STDIN_FILENO, pieces, 2) < 0) return 3;
  } else if (mode == "dup-1") {
    if (fcntl(STDOUT_FILENO, F_DUPFD, 10) < 0) return 3;
#if !FRAME_PLATFORM_MACOS
  } else if (mode == "tgkill-other") {
    // A process id that no process has: let through, the call would fail and signal nothing.
    const long other = getpid() + 1000000;
    if (syscall(SYS_tgkill, other, other, SIGABRT) < 0) return 3;
#endif
  } else if (mode == "i386-call") {
#if defined(__x86_64__) && !FRAME_PLATFORM_MACOS
    // getpid on i386, whose number 20 is writev's in the 64-bit table, with the first argument
    // 1: a writev to standard output, which the filter allows. Only its check of the calls'
    // architecture can refuse this one.
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(20L), "b"(1L) : "memory");
    if (result < 0) return 3;
#else
    return 2;
#endif
  } else if (mode == "locked-mapping") {
    if (mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_LOCKED, -1,
             0) == MAP_FAILED)
      return 3;
  } else if (mode == "madvise") {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 2;
    if (madvise(page, 4096, MADV_DONTNEED) < 0) return 3;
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
    write_open_descriptors(limit.rlim_max);
    _exit(0);  // no exit handlers: a sanitizer's leak check would make calls of its own
  } else {
    return 2;
  }
  return 1;
}
