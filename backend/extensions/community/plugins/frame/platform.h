// The frame's only contact with the operating system: the process set-up before the loop,
// reading standard input in lines, writing reply lines, and the two stops (an output failure,
// and memory running out).
#ifndef FRAME_PLATFORM_H_
#define FRAME_PLATFORM_H_

#include <cstddef>
#include <string_view>

namespace frame {

// Prepares the process for the loop: a write to a closed pipe or past a file-size limit fails
// (EPIPE, EFBIG) instead of killing the process; memory blocks of 256 KiB and more are mapped
// on their own, so that memory a large line needed goes back to the system once it is freed;
// and an allocation that fails stops the process with `stop_on_memory_exhaustion`.
void prepare_process();

// Closes every descriptor from 3 up, then forbids the process every system call but those the
// loop needs: reading standard input, writing standard output and error, waiting on one of them,
// asking whether standard output is open (fcntl F_GETFD), resuming a wait that a stop signal
// interrupted, managing memory that maps no file and is never executable, aborting itself and
// exiting. Any other call kills the process (SIGSYS). Sets no_new_privs first. Returns false,
// with the filter not installed, where the kernel refuses it (no seccomp, or an emulator that
// does not pass it on); the caller then runs as before.
bool confine_process();

// How a read of the next line ended: with a line, at the end of input (nothing left, or a
// descriptor that is not open), or with a failure (of the read, or, for a request line, a line
// that is not valid UTF-8).
enum class ReadOutcome { kRequestLine, kEndOfInput, kReadFailure };

// Reads a file descriptor line by line into one buffer that serves the whole run. The buffer
// grows with a long line (by realloc, which remaps large blocks instead of copying them) and
// shrinks back once such a line is done.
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

  int fd_;
  char* buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;    // first pending byte
  std::size_t scanned_ = 0;  // pending bytes before this are known to hold no line feed
  std::size_t end_ = 0;      // one past the last byte read
  bool ended_ = false;
};

// Hands `pieces` to the system as one reply line, at most eight of them: a short line copied
// into one write, a longer one by writev, retrying after partial writes and interruptions. A
// descriptor that is not open at all swallows the line. Any other failure, an open descriptor that
// refuses writes included, stops the process with exit status 101 and "failed printing to stdout: "
// and the system's description on standard error.
void write_reply_line(int fd, const std::string_view* pieces, std::size_t count);

// Stops the process with exit status 1 and "request line too large for the memory available"
// on standard error: the only way memory runs out is a request larger than the process may hold.
[[noreturn]] void stop_on_memory_exhaustion();

}  // namespace frame

#endif  // FRAME_PLATFORM_H_
