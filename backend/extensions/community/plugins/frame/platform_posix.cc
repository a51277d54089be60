// read(2), write(2), the signals and the fatal stops, the same on every POSIX system. Nothing
// here looks at the locale or the environment, and nothing is buffered on the output side: every
// reply line goes to the system as it is put together. What differs between Linux and macOS (the
// confinement, the wait on a non-blocking descriptor, the allocator) is in platform_linux.cc and
// platform_macos.cc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "frame/platform.h"
#include "frame/platform_internal.h"
#include "frame/platform_posix_internal.h"

namespace frame {
namespace {

void ignore_signal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

// Hands `pieces` to writev until all of them are written.
void internal::write_pieces(int fd, const std::string_view* pieces, std::size_t count) {
  iovec vectors[kMostReplyPieces];
  std::size_t used = 0;
  for (std::size_t k = 0; k < count; ++k) {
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
      internal::wait_until_ready(fd, true);
    } else if (errno == EBADF && fcntl(fd, F_GETFD) < 0) {
      // Not open at all: the host started the server without a standard output.
      return;
    } else {
      internal::stop_on_output_failure(std::strerror(errno));
    }
  }
}

bool internal::close_listed_descriptors(const char* folder) {
  DIR* listing = opendir(folder);
  if (listing == nullptr) return false;
  const int own = dirfd(listing);
  int found[256];
  bool more = true;
  while (more) {
    // Collected first and closed after, so that the listing is not read while it changes.
    std::size_t count = 0;
    more = false;
    while (const dirent* entry = readdir(listing)) {
      const int fd = std::atoi(entry->d_name);
      if (fd < 3 || fd == own) continue;
      if (count == sizeof found / sizeof found[0]) {
        more = true;
        break;
      }
      found[count++] = fd;
    }
    for (std::size_t k = 0; k < count; ++k) close(found[k]);
    rewinddir(listing);
  }
  closedir(listing);
  return true;
}

void internal::close_descriptors_up_to_limit() {
  // Up to the hard limit: a host may have opened a descriptor above the soft limit and lowered
  // it after. Bounded, for a hard limit that is unlimited.
  constexpr rlim_t kMostDescriptors = rlim_t{1} << 20;
  rlimit limit{};
  const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_max : kMostDescriptors;
  for (rlim_t fd = 3; fd < most && fd < kMostDescriptors; ++fd) close(static_cast<int>(fd));
}

void internal::write_to_standard_error(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void internal::exit_at_once(int status) { _exit(status); }

void internal::prepare_system() {
  ignore_signal(SIGPIPE);
  ignore_signal(SIGXFSZ);
  internal::return_large_blocks_early();
}

std::ptrdiff_t LineReader::read_some(char* into, std::size_t room) {
  while (true) {
    const ssize_t n = ::read(fd_, into, room);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      internal::wait_until_ready(fd_, false);
      continue;
    }
    if (errno == EBADF) return 0;  // not open: the host started the server without an input
    return -1;
  }
}

}  // namespace frame
