// The half of the platform layer that is the same on every system: the line reader's buffer, the
// putting together of a reply line and the fatal stops. Each system's source (platform_posix.cc,
// platform_windows.cc) supplies the reads, the writes and the exit.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/platform.h"
#include "frame/platform_internal.h"

namespace frame {
namespace {

constexpr std::size_t kInitialCapacity = 64 * 1024;
// A buffer grown past this for one long line is given back once that line is done.
constexpr std::size_t kIdleCapacityLimit = 1024 * 1024;
// Each read is given at least this much room: a console's characters take up to three bytes a
// unit, and a surrogate held from the read before three more.
constexpr std::size_t kLeastRoom = 64;

}  // namespace

LineReader::LineReader(int fd)
    : fd_(fd),
      buffer_(static_cast<char*>(std::malloc(kInitialCapacity))),
      capacity_(kInitialCapacity) {
  if (buffer_ == nullptr) stop_on_memory_exhaustion();
}

LineReader::~LineReader() { std::free(buffer_); }

void LineReader::make_room() {
  const std::size_t pending = end_ - begin_;
  if (begin_ > 0) std::memmove(buffer_, buffer_ + begin_, pending);
  scanned_ -= begin_;
  begin_ = 0;
  end_ = pending;
  if (capacity_ > kIdleCapacityLimit && pending < kInitialCapacity) {
    if (char* smaller = static_cast<char*>(std::realloc(buffer_, kInitialCapacity))) {
      buffer_ = smaller;
      capacity_ = kInitialCapacity;
    }
  }
  if (capacity_ - end_ < kLeastRoom) {
    const std::size_t larger_capacity = capacity_ * 2;
    char* larger = larger_capacity > capacity_
                       ? static_cast<char*>(std::realloc(buffer_, larger_capacity))
                       : nullptr;
    if (larger == nullptr) stop_on_memory_exhaustion();
    buffer_ = larger;
    capacity_ = larger_capacity;
  }
}

ReadOutcome LineReader::next_line(std::string_view& line) {
  while (true) {
    if (scanned_ < end_) {
      const void* feed = std::memchr(buffer_ + scanned_, '\n', end_ - scanned_);
      if (feed != nullptr) {
        const std::size_t stop =
            static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_) + 1;
        line = std::string_view(buffer_ + begin_, stop - begin_);
        begin_ = scanned_ = stop;
        return ReadOutcome::kRequestLine;
      }
      scanned_ = end_;
    }
    if (ended_) {
      if (begin_ == end_) return ReadOutcome::kEndOfInput;
      line = std::string_view(buffer_ + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      return ReadOutcome::kRequestLine;
    }
    // Consumed lines are dropped before every read, so each read has the most room and a buffer
    // grown for a long line shrinks before the next wait; what moves is at most the start of
    // one line.
    if (begin_ > 0 || capacity_ - end_ < kLeastRoom || capacity_ > kIdleCapacityLimit) make_room();
    const std::ptrdiff_t n = read_some(buffer_ + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
    } else if (n == 0) {
      ended_ = true;
    } else {
      return ReadOutcome::kReadFailure;
    }
  }
}

void internal::stop(int status, std::string_view message) {
  // One write where the message is short, as every one is, so that it reaches a reader whole.
  char line[256];
  if (message.size() < sizeof line) {
    std::memcpy(line, message.data(), message.size());
    line[message.size()] = '\n';
    write_to_standard_error(std::string_view(line, message.size() + 1));
  } else {
    write_to_standard_error(message);
    write_to_standard_error("\n");
  }
  exit_at_once(status);
}

void internal::stop_on_output_failure(std::string_view reason) {
  constexpr std::string_view kHead = "failed printing to stdout: ";
  char message[200];
  const std::size_t size = std::min(reason.size(), sizeof message - kHead.size());
  std::memcpy(message, kHead.data(), kHead.size());
  std::memcpy(message + kHead.size(), reason.data(), size);
  stop(kOutputFailureStatus, std::string_view(message, kHead.size() + size));
}

void stop_on_memory_exhaustion() {
  internal::stop(kMemoryExhaustedStatus, "request line too large for the memory available");
}

void prepare_process() {
  internal::prepare_system();
  std::set_new_handler(stop_on_memory_exhaustion);
}

void write_reply_line(int fd, const std::string_view* pieces, std::size_t count) {
  // A reply has at most kMostReplyPieces pieces; more would be a fault of the caller, and
  // dropping the rest would write a line cut short.
  if (count > kMostReplyPieces) std::abort();
  // A short line is put together here and goes out in one write: for a pipe, one piece costs
  // the kernel less than several, and up to a few KiB the copy costs less than that saves. A
  // longer one goes out by writev, never copied.
  constexpr std::size_t kShortLine = 8192;
  std::size_t total = 0;
  for (std::size_t k = 0; k < count; ++k) total += pieces[k].size();
  if (total <= kShortLine) {
    char line[kShortLine];
    std::size_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
      std::memcpy(line + at, pieces[k].data(), pieces[k].size());
      at += pieces[k].size();
    }
    const std::string_view whole(line, total);
    internal::write_pieces(fd, &whole, 1);
    return;
  }
  internal::write_pieces(fd, pieces, count);
}

}  // namespace frame
