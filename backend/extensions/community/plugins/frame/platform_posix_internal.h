// What the POSIX systems' platform sources share: platform_posix.cc holds the reads, the writes
// and the stops, which are the same on Linux and macOS, and each system's own source
// (platform_linux.cc, platform_macos.cc) supplies the parts below, where the systems differ.
#ifndef FRAME_PLATFORM_POSIX_INTERNAL_H_
#define FRAME_PLATFORM_POSIX_INTERNAL_H_

namespace frame::internal {

// Waits until `fd` is ready to be read (or written, when `for_writing`), or has failed; returns
// at once when the wait itself cannot be made. Used when a host hands over a non-blocking
// descriptor. The system's own part.
void wait_until_ready(int fd, bool for_writing);

// Asks the C library to hand large freed blocks back to the system at once, where it would
// otherwise keep them. The system's own part.
void return_large_blocks_early();

// Closes every open descriptor from 3 up that `folder` (a listing of the process's own
// descriptors: /proc/self/fd, /dev/fd) names. Returns false when the folder cannot be read.
bool close_listed_descriptors(const char* folder);

// Closes every descriptor number from 3 up to the process's hard descriptor limit (at most 2^20),
// without knowing which are open: the last resort when no listing can be read.
void close_descriptors_up_to_limit();

}  // namespace frame::internal

#endif  // FRAME_PLATFORM_POSIX_INTERNAL_H_
