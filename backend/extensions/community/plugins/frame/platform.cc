// read(2), write(2) and the fatal stop. Nothing here looks at the locale or the environment, and
// nothing is buffered on the output side: every reply line goes to write(2) as it is.
#include "platform.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace frame {
namespace {

constexpr std::size_t kInitialCapacity = 64 * 1024;
// A buffer grown past this for one long line is given back once that line is done.
constexpr std::size_t kIdleCapacityLimit = 1024 * 1024;

// Waits until `fd` is ready for `events`; used when a host hands over a non-blocking pipe.
void wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void stop_on_output_failure(int error_number) {
  std::string message = "failed printing to stdout: ";
  message += std::strerror(error_number);
  message += '\n';
  std::size_t done = 0;
  while (done < message.size()) {
    const ssize_t n = ::write(STDERR_FILENO, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  _exit(101);
}

}  // namespace

void ignore_broken_pipe_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

LineReader::LineReader(int fd)
    : fd_(fd), buffer_(new char[kInitialCapacity]), capacity_(kInitialCapacity) {}

void LineReader::make_room() {
  const std::size_t pending = end_ - begin_;
  if (capacity_ > kIdleCapacityLimit && pending < kInitialCapacity) {
    std::unique_ptr<char[]> smaller(new char[kInitialCapacity]);
    std::memcpy(smaller.get(), buffer_.get() + begin_, pending);
    buffer_ = std::move(smaller);
    capacity_ = kInitialCapacity;
  } else if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
  }
  scanned_ -= begin_;
  begin_ = 0;
  end_ = pending;
  if (end_ == capacity_) {
    const std::size_t larger_capacity = capacity_ * 2;
    std::unique_ptr<char[]> larger(new char[larger_capacity]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = larger_capacity;
  }
}

LineReader::Outcome LineReader::next_line(std::string_view& line) {
  while (true) {
    if (scanned_ < end_) {
      const void* feed = std::memchr(buffer_.get() + scanned_, '\n', end_ - scanned_);
      if (feed != nullptr) {
        const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.get()) + 1;
        line = std::string_view(buffer_.get() + begin_, stop - begin_);
        begin_ = scanned_ = stop;
        return Outcome::kLine;
      }
      scanned_ = end_;
    }
    if (ended_) {
      if (begin_ == end_) return Outcome::kEnd;
      line = std::string_view(buffer_.get() + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      return Outcome::kLine;
    }
    // Consumed lines are dropped before every read, so each read has the most room; what moves
    // is at most the start of one line.
    if (begin_ > 0 || end_ == capacity_) make_room();
    const ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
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
      return Outcome::kFailure;
    }
  }
}

void write_reply_line(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_for(fd, POLLOUT);
    } else if (errno == EBADF) {
      return;
    } else {
      stop_on_output_failure(errno);
    }
  }
}

}  // namespace frame
