// The frame's only contact with the operating system: the process set-up before the loop, its
// confinement, reading standard input in lines, writing reply lines, and the two stops (an output
// failure, and memory running out). One contract, a source per system: platform_linux.cc and
// platform_macos.cc (with platform_posix.cc, which they share) and platform_windows.cc, beside
// platform_lines.cc, which is the same on all. Descriptors are numbers: 0, 1 and 2 are standard
// input, output and error on every system.
#ifndef FRAME_PLATFORM_H_
#define FRAME_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace frame {

// The exit statuses of the two fatal stops: a reply that cannot be written, and memory running
// out.
inline constexpr int kOutputFailureStatus = 101;
inline constexpr int kMemoryExhaustedStatus = 1;

// Prepares the process for the loop: a write to a closed pipe or past a file-size limit fails
// instead of killing the process (POSIX: SIGPIPE and SIGXFSZ ignored); memory that a large line
// needed goes back to the system once it is freed (glibc: blocks of 256 KiB and more mapped on
// their own); and an allocation that fails stops the process with `stop_on_memory_exhaustion`.
void prepare_process();

// Restricts the process, before its first read, to what the loop needs, as far as the system
// lets a running process restrict itself. Linux: closes every descriptor from 3 up, sets
// no_new_privs and installs a seccomp filter that allows reading standard input, writing
// standard output and error, waiting on one of them, asking whether standard output is open
// (fcntl F_GETFD), resuming a wait that a stop signal interrupted, managing memory that maps no
// file and is never executable, aborting itself and exiting; any other call kills the process
// (SIGSYS). Windows: prohibits dynamic code, turns on strict handle checks, disables extension
// points, loads images only from System32, and puts the process in a job that allows no child
// process. Returns false when the system applied none of it (Linux: no seccomp, or an emulator
// that does not pass filters on); the caller then runs as before.
bool confine_process();

// How a read of the next line ended: with a line, at the end of input (nothing left, or a
// descriptor that is not open), or with a failure (of the read, or, for a request line, a line
// that is not valid UTF-8).
enum class ReadOutcome { kRequestLine, kEndOfInput, kReadFailure };

// Reads a descriptor line by line into one buffer that serves the whole run. The buffer grows
// with a long line (by realloc, which remaps large blocks instead of copying them) and shrinks
// back once such a line is done. A pipe or a file is read as it is; a Windows console hands over
// its UTF-16 text as UTF-8, a character that cannot be converted (a lone surrogate) is a read
// failure, and its end-of-input keystroke (Ctrl+Z) at the start of a line ends the input.
class LineReader {
 public:
  explicit LineReader(int fd);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads through the next line feed, or to the end of input when none comes. On kRequestLine,
  // `line` holds the bytes read, the line feed included if there was one; the view stays valid
  // until the next call. Returns kEndOfInput when no byte could be read before the end (a
  // descriptor that is not open counts as ended) and kReadFailure when reading fails. A line that
  // does not fit in the memory available stops the process with `stop_on_memory_exhaustion`.
  [[nodiscard]] ReadOutcome next_line(std::string_view& line);

 private:
  // Makes room for more input behind the pending bytes, moving, shrinking or growing the buffer.
  void make_room();
  // Reads what input there is, waiting for some, into `room` bytes at `into` (at least 64):
  // returns the bytes read, 0 at the end of input (a descriptor that is not open included), or
  // -1 when reading fails. The system's own part (platform_posix.cc, platform_windows.cc).
  [[nodiscard]] std::ptrdiff_t read_some(char* into, std::size_t room);

  int fd_;
  char* buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;    // first pending byte
  std::size_t scanned_ = 0;  // pending bytes before this are known to hold no line feed
  std::size_t end_ = 0;      // one past the last byte read
  bool ended_ = false;
};

// Hands `pieces` to the system as one reply line, at most kMostReplyPieces of them: a short line
// copied into one write, a longer one by a gathering write where the system has one, retrying after
// partial writes and interruptions. A Windows console is written the same text as UTF-16. A
// descriptor that is not open at all swallows the line. Any other failure, an open descriptor
// that refuses writes included, stops the process with kOutputFailureStatus and "failed printing to
// stdout: " and the system's description on standard error.
void write_reply_line(int fd, const std::string_view* pieces, std::size_t count);

// Stops the process with kMemoryExhaustedStatus and "request line too large for the memory
// available" on standard error: the only way memory runs out is a request larger than the process
// may hold.
[[noreturn]] void stop_on_memory_exhaustion();

}  // namespace frame

#endif  // FRAME_PLATFORM_H_
