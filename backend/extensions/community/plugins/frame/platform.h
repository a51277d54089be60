// The frame's only contact with the operating system: reading standard input in lines, writing
// reply lines, and the fatal stop on an output failure.
#ifndef FRAME_PLATFORM_H_
#define FRAME_PLATFORM_H_

#include <cstddef>
#include <memory>
#include <string_view>

namespace frame {

// Makes a write to a closed pipe fail with EPIPE instead of killing the process.
void ignore_broken_pipe_signal();

// Reads a file descriptor line by line into one buffer that serves the whole run.
class LineReader {
 public:
  enum class Outcome { kLine, kEnd, kFailure };

  explicit LineReader(int fd);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads through the next line feed, or to the end of input when none comes. On kLine, `line`
  // holds the bytes read, the line feed included if there was one; the view stays valid until
  // the next call. Returns kEnd when no byte could be read before the end (a descriptor that is
  // not open counts as ended) and kFailure when reading fails.
  Outcome next_line(std::string_view& line);

 private:
  // Makes room for more input behind the pending bytes, moving or growing the buffer.
  void make_room();

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;    // first pending byte
  std::size_t scanned_ = 0;  // pending bytes before this are known to hold no line feed
  std::size_t end_ = 0;      // one past the last byte read
  bool ended_ = false;
};

// Hands `bytes` to write(2) whole, retrying after partial writes and interruptions. A descriptor
// that is not open swallows the bytes. Any other failure stops the process with exit status 101
// and "failed printing to stdout: " and the system's description on standard error.
void write_reply_line(int fd, std::string_view bytes);

}  // namespace frame

#endif  // FRAME_PLATFORM_H_
