// read(2), write(2), the signals and the fatal stops. Nothing here looks at the locale or the
// environment, and nothing is buffered on the output side: every reply line goes to the system as
// it is put together.
#include "frame/platform.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace frame {
namespace {

constexpr std::size_t kInitialCapacity = 64 * 1024;
// A buffer grown past this for one long line is given back once that line is done.
constexpr std::size_t kIdleCapacityLimit = 1024 * 1024;
// Blocks this large or larger get mappings of their own, returned to the system when freed.
// Setting it also stops glibc from raising the threshold after a large block is freed, which
// would leave the next large line's memory on the heap for the rest of the run.
constexpr int kOwnMappingThreshold = 256 * 1024;

// Waits until `fd` is ready for `events`; used when a host hands over a non-blocking pipe.
void wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

void write_to_stderr(std::string_view message) {
  while (!message.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, message.data(), message.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    message.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void stop_on_output_failure(int error_number) {
  std::string message = "failed printing to stdout: ";
  message += std::strerror(error_number);
  message += '\n';
  write_to_stderr(message);
  _exit(101);
}

void ignore_signal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// Hands `pieces` to writev until all of them are written; see write_reply_line.
void write_pieces(int fd, const std::string_view* pieces, std::size_t count) {
  constexpr std::size_t kMostPieces = 8;
  iovec vectors[kMostPieces];
  std::size_t used = 0;
  for (std::size_t k = 0; k < count && used < kMostPieces; ++k) {
    if (pieces[k].empty()) continue;
    vectors[used++] = {const_cast<char*>(pieces[k].data()), pieces[k].size()};
  }
  std::size_t first = 0;
  while (first < used) {
    // One piece goes to write(2), which costs the kernel less than a one-entry writev.
    const ssize_t n = used - first == 1
                          ? ::write(fd, vectors[first].iov_base, vectors[first].iov_len)
                          : ::writev(fd, vectors + first, static_cast<int>(used - first));
    if (n >= 0) {
      auto written = static_cast<std::size_t>(n);
      while (first < used && written >= vectors[first].iov_len) written -= vectors[first++].iov_len;
      if (first < used) {
        vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + written;
        vectors[first].iov_len -= written;
      }
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_for(fd, POLLOUT);
    } else if (errno == EBADF && fcntl(fd, F_GETFD) < 0) {
      // Not open at all: the host started the server without a standard output.
      return;
    } else {
      stop_on_output_failure(errno);
    }
  }
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

}  // namespace

bool confine_process() {
#if defined(__x86_64__) || defined(__aarch64__)
  // What the loop and the C library's memory management call, found with strace over the
  // transcripts, the fault tests and a soak. The numbers are this architecture's own.
  // madvise and rt_sigreturn are not seen today; they stay because the C library's memory
  // management and any signal delivery may need them, and neither reaches outside the process.
  constexpr std::uint32_t kAllowed[] = {
    __NR_read,
    __NR_write,
    __NR_writev,
#if defined(__x86_64__)
    __NR_poll,
#else
    __NR_ppoll,  // arm64 has no poll
#endif
    __NR_brk,
    __NR_mmap,
    __NR_munmap,
    __NR_mremap,
    __NR_madvise,
    __NR_rt_sigreturn,
    __NR_exit_group,
  };
  constexpr std::uint32_t kAllowedCount = sizeof kAllowed / sizeof kAllowed[0];
  constexpr auto kArchOffset = static_cast<std::uint32_t>(offsetof(seccomp_data, arch));
  constexpr auto kNumberOffset = static_cast<std::uint32_t>(offsetof(seccomp_data, nr));
  // The low half of the second argument, fcntl's command (little-endian on both).
  constexpr auto kCommandOffset =
      static_cast<std::uint32_t>(offsetof(seccomp_data, args) + sizeof(std::uint64_t));

  // Layout: check the architecture; load the number; one jump per allowed call to the allow at
  // the end; fcntl goes to its own check of the command; everything else is killed.
  sock_filter program[kAllowedCount + 12];
  std::uint32_t n = 0;
  program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArchOffset);
  program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0);
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumberOffset);
#if defined(__x86_64__)
  // The x32 calls share the architecture value; their numbers have this bit set.
  program[n++] = BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
#endif
  // From the k-th compare, the allow stands (count - k) + 4 instructions further on: the rest
  // of the compares, the fcntl compare, the kill, the fcntl command's load and compare.
  for (std::uint32_t k = 0; k < kAllowedCount; ++k) {
    program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAllowed[k],
                            static_cast<std::uint8_t>(kAllowedCount - k + 4), 0);
  }
  program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 1, 0);
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kCommandOffset);
  program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_GETFD, 1, 0);
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);

  const sock_fprog filter{static_cast<unsigned short>(n), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  // By default the kernel also turns on its speculative store bypass mitigation for a filtered
  // process, which slows every instruction stream of it; the servers hold no secret that the
  // mitigation would guard, so the filter asks for none. Kernels without the flag get the plain
  // call.
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &filter) == 0)
    return true;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
#else
  return false;
#endif
}

void stop_on_memory_exhaustion() {
  write_to_stderr("request line too large for the memory available\n");
  _exit(1);
}

void prepare_process() {
  ignore_signal(SIGPIPE);
  ignore_signal(SIGXFSZ);
  mallopt(M_MMAP_THRESHOLD, kOwnMappingThreshold);
  std::set_new_handler(stop_on_memory_exhaustion);
}

LineReader::LineReader(int fd)
    : fd_(fd),
      buffer_(static_cast<char*>(std::malloc(kInitialCapacity))),
      capacity_(kInitialCapacity) {
  if (buffer_ == nullptr) stop_on_memory_exhaustion();
}

LineReader::~LineReader() { std::free(buffer_); }

void LineReader::make_room() {
  const std::size_t pending = end_ - begin_;
  if (begin_ > 0) std::memmove(buffer_, buffer_ + begin_, pending);
  scanned_ -= begin_;
  begin_ = 0;
  end_ = pending;
  if (capacity_ > kIdleCapacityLimit && pending < kInitialCapacity) {
    if (char* smaller = static_cast<char*>(std::realloc(buffer_, kInitialCapacity))) {
      buffer_ = smaller;
      capacity_ = kInitialCapacity;
    }
  }
  if (end_ == capacity_) {
    const std::size_t larger_capacity = capacity_ * 2;
    char* larger = larger_capacity > capacity_
                       ? static_cast<char*>(std::realloc(buffer_, larger_capacity))
                       : nullptr;
    if (larger == nullptr) stop_on_memory_exhaustion();
    buffer_ = larger;
    capacity_ = larger_capacity;
  }
}

ReadOutcome LineReader::next_line(std::string_view& line) {
  while (true) {
    if (scanned_ < end_) {
      const void* feed = std::memchr(buffer_ + scanned_, '\n', end_ - scanned_);
      if (feed != nullptr) {
        const std::size_t stop =
            static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_) + 1;
        line = std::string_view(buffer_ + begin_, stop - begin_);
        begin_ = scanned_ = stop;
        return ReadOutcome::kRequestLine;
      }
      scanned_ = end_;
    }
    if (ended_) {
      if (begin_ == end_) return ReadOutcome::kEndOfInput;
      line = std::string_view(buffer_ + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      return ReadOutcome::kRequestLine;
    }
    // Consumed lines are dropped before every read, so each read has the most room and a buffer
    // grown for a long line shrinks before the next wait; what moves is at most the start of
    // one line.
    if (begin_ > 0 || end_ == capacity_ || capacity_ > kIdleCapacityLimit) make_room();
    const ssize_t n = ::read(fd_, buffer_ + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
    } else if (n == 0) {
      ended_ = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_for(fd_, POLLIN);
    } else if (errno == EBADF) {
      ended_ = true;
    } else {
      return ReadOutcome::kReadFailure;
    }
  }
}

void write_reply_line(int fd, const std::string_view* pieces, std::size_t count) {
  // A short line is put together here and goes out in one write: for a pipe, one piece costs
  // the kernel less than five, by some 0.3 us for a line of 4 KiB, and the copy costs less
  // than that saves up to about 8 KiB. A longer one goes out by writev, never copied.
  constexpr std::size_t kShortLine = 8192;
  std::size_t total = 0;
  for (std::size_t k = 0; k < count; ++k) total += pieces[k].size();
  if (total <= kShortLine) {
    char line[kShortLine];
    std::size_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
      std::memcpy(line + at, pieces[k].data(), pieces[k].size());
      at += pieces[k].size();
    }
    const std::string_view whole(line, total);
    write_pieces(fd, &whole, 1);
    return;
  }
  write_pieces(fd, pieces, count);
}

}  // namespace frame
