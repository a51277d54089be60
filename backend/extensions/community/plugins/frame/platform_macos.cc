// What macOS needs of its own: closing inherited descriptors through /dev/fd, a descriptor
// limit as the one restriction a process can put on itself there and that can be shown to hold,
// and select for a non-blocking descriptor. Built for Linux as well, in place of
// platform_linux.cc, for the twin that tests this path where no Mac is at hand.
#include <sys/resource.h>
#include <sys/select.h>

#include <cerrno>
#include <optional>

#include "frame/platform.h"
#include "frame/platform_internal.h"
#include "frame/platform_posix_internal.h"

namespace frame {

bool confine_process() {
  // Whatever a host leaked into the process without close-on-exec goes first.
  if (!internal::close_listed_descriptors("/dev/fd")) internal::close_descriptors_up_to_limit();
  // With standard input, output and error open and a limit of three, every call that would make
  // a descriptor fails: no file, socket, pipe or kqueue can be opened. Lowering the hard limit
  // cannot be undone by a process without privileges. macOS offers no filter of system calls
  // that a program may put on itself, so this is all: the process can still start programs.
  const rlimit three{3, 3};
  return setrlimit(RLIMIT_NOFILE, &three) == 0;
}

void internal::wait_until_ready(int fd, bool for_writing) {
  // select rather than poll: macOS's poll does not support devices, a terminal among them.
  // Descriptors 0 to 2 always fit in an fd_set.
  fd_set descriptors;
  while (true) {
    FD_ZERO(&descriptors);
    FD_SET(fd, &descriptors);
    const int ready = select(fd + 1, for_writing ? nullptr : &descriptors,
                             for_writing ? &descriptors : nullptr, nullptr, nullptr);
    if (ready >= 0 || errno != EINTR) return;
  }
}

// The system's allocator (and musl's, in the twin) maps large blocks on their own and returns
// them when they are freed, with nothing to ask.
void internal::return_large_blocks_early() {}

#if defined(__x86_64__)
// Neither the system's C library nor musl, in the twin, keeps the processor's features for
// programs to read.
std::optional<bool> internal::avx2_as_the_c_library_found() { return std::nullopt; }
#endif

}  // namespace frame
