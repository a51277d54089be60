// mcp-call's own command line, standard streams and argument files on POSIX systems: the
// arguments as they come, streams written with write(2) (waiting with poll(2) where a deadline
// bounds the write), and files read with read(2).
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_system.h"

namespace mcp_call {

FileText read_file_or_stdin(const std::string& path) {
  const bool standard_input = path == "-";
  const int fd = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {"", std::strerror(errno)};
  FileText file;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    file.error = std::strerror(EISDIR);
  } else {
    // A file's size is known: it is read into room taken once, not into a string that doubles
    // and copies itself on the way. Input of no known size is read in chunks.
    if (S_ISREG(status.st_mode) && status.st_size > 0)
      file.text.reserve(static_cast<std::size_t>(status.st_size) + 1);
    char chunk[65536];
    while (true) {
      ssize_t n;
      const std::size_t before = file.text.size();
      const std::size_t room = std::min<std::size_t>(file.text.capacity() - before, 1 << 20);
      if (room >= sizeof chunk) {
        file.text.resize(before + room);
        n = read(fd, file.text.data() + before, room);
        file.text.resize(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      } else {
        n = read(fd, chunk, sizeof chunk);
        if (n > 0) file.text.append(chunk, static_cast<std::size_t>(n));
      }
      if (n > 0) continue;
      if (n == 0) break;
      if (errno != EINTR) {
        file.error = std::strerror(errno);
        file.text = std::string();
        break;
      }
    }
  }
  if (!standard_input) close(fd);
  return file;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

void prepare_standard_streams() {}

bool is_terminal(int fd) { return isatty(fd) == 1; }

int write_standard_by(int fd, std::string_view bytes, Clock::time_point deadline,
                      std::string* why) {
  const bool bounded = deadline != Clock::time_point::max();
  while (!bytes.empty()) {
    if (bounded) {
      pollfd entry{fd, POLLOUT, 0};
      const int ready = poll(&entry, 1, milliseconds_left(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if (why != nullptr) *why = std::strerror(ETIMEDOUT);
        return ETIMEDOUT;
      }
    }
    // A pipe that polls writable takes PIPE_BUF bytes without blocking; so does anything else.
    const std::size_t piece =
        bounded ? std::min<std::size_t>(bytes.size(), PIPE_BUF) : bytes.size();
    const ssize_t n = write(fd, bytes.data(), piece);
    if (n < 0 && (errno == EINTR || (bounded && errno == EAGAIN))) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      if (why != nullptr) *why = std::strerror(error);
      return error;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int write_standard(int fd, std::string_view bytes, std::string* why) {
  return write_standard_by(fd, bytes, Clock::time_point::max(), why);
}

}  // namespace mcp_call
