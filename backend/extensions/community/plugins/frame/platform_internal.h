// What the two halves of the platform layer share: the system-neutral platform_lines.cc puts a
// reply line together and owns the one fatal stop, and each system's source writes the line and
// supplies the stop's write and exit. Each system's source also tells cpu_features.cc what its C
// library knows of the processor.
#ifndef FRAME_PLATFORM_INTERNAL_H_
#define FRAME_PLATFORM_INTERNAL_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "frame/reply_line.h"

namespace frame::internal {

// Writes `pieces` (at most kMostReplyPieces) to `fd` one after another as one line, retrying after
// partial writes and interruptions; a descriptor that is not open swallows them, and any other
// failure stops the process with `stop_on_output_failure`, as write_reply_line says. The system's
// own part.
void write_pieces(int fd, const std::string_view* pieces, std::size_t count);

// The one fatal stop: writes `message` and a line feed to standard error, as far as it goes, and
// ends the process with `status` at once, no exit handler run.
[[noreturn]] void stop(int status, std::string_view message);

// Stops the process with exit status 101 and "failed printing to stdout: " and `reason`, the
// system's description of the failure.
[[noreturn]] void stop_on_output_failure(std::string_view reason);

// Writes `bytes` to standard error, as far as it goes; the system's own part of `stop`.
void write_to_standard_error(std::string_view bytes);

// Ends the process with `status` at once; the system's own part of `stop`.
[[noreturn]] void exit_at_once(int status);

// The system's own part of prepare_process: the signals, the allocator, the console.
void prepare_system();

#if defined(__x86_64__)
// Whether the processor and the system support AVX2 and POPCNT, as the C library found out
// before main; nullopt where it keeps no answer that a program can read, and the processor is
// asked instead. The system's own part.
std::optional<bool> avx2_as_the_c_library_found();
#endif

}  // namespace frame::internal

#endif  // FRAME_PLATFORM_INTERNAL_H_
