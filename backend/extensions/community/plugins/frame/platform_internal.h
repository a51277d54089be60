// What the two halves of the platform layer share: the system-neutral platform_lines.cc puts a
// reply line together, and each system's source writes it.
#ifndef FRAME_PLATFORM_INTERNAL_H_
#define FRAME_PLATFORM_INTERNAL_H_

#include <cstddef>
#include <string_view>

namespace frame::internal {

// The most pieces one reply line is written from.
inline constexpr std::size_t kMostPieces = 8;

// Writes `pieces` (at most kMostPieces) to `fd` one after another as one line, retrying after
// partial writes and interruptions; a descriptor that is not open swallows them, and any other
// failure stops the process with exit status 101, as write_reply_line says.
void write_pieces(int fd, const std::string_view* pieces, std::size_t count);

}  // namespace frame::internal

#endif  // FRAME_PLATFORM_INTERNAL_H_
