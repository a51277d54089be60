// The floor for the whole-process benchmark: the least any program answering these lines must
// do. It reads lines, finds the id, and answers each with a fixed reply carrying it, one
// write(2) per line. With --one-pass it also does the least a correct server must do with every
// byte of a long text: checks the line as UTF-8 and counts the bytes that start a character; with
// --reply-size N its replies are N bytes long, line feed included (padded with one string), for
// comparison with a server whose replies are that long. With --confined it confines itself first
// as the servers do, with the same filter, and with --any-filter under a filter that allows every
// call: what the kernel's running of a filter costs, apart from the rules in it.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/platform.h"
#include "frame/utf8_text.h"

namespace {

// Checks the line as UTF-8, with the frame's own check, and counts the bytes that start a
// character in byte lanes: at most 255 bytes go into one count of a byte, which lets the compiler
// widen the loop to sixteen or more bytes a step.
std::size_t one_pass(std::string_view line) {
  if (!frame::is_valid_utf8(line)) return 0;
  std::size_t starts = 0;
  for (std::size_t at = 0; at < line.size(); at += 255) {
    const std::size_t end = std::min(line.size(), at + 255);
    std::uint8_t lane = 0;
    for (std::size_t i = at; i < end; ++i) lane += !frame::is_continuation_byte(line[i]);
    starts += lane;
  }
  return starts;
}

// Finds `"id":` quote by quote with memchr, as the servers do past a line's first bytes: a long
// text in front of the id holds few quotes, so this runs at memchr's speed, where memmem runs
// several times slower on such a line and would make the floor look costlier than it need be.
std::string_view id_of(std::string_view line) {
  constexpr std::string_view kNeedle = "\"id\":";
  const char* const end = line.data() + line.size();
  for (const char* at = line.data();
       (at = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)))) !=
       nullptr;
       ++at) {
    if (static_cast<std::size_t>(end - at) < kNeedle.size() ||
        std::memcmp(at, kNeedle.data(), kNeedle.size()) != 0)
      continue;
    const std::size_t start = static_cast<std::size_t>(at - line.data()) + kNeedle.size();
    std::size_t stop = start;
    while (stop < line.size() && line[stop] != ',' && line[stop] != '}') ++stop;
    return line.substr(start, stop - start);
  }
  return "null";
}

// Installs a filter of one instruction, which allows every call.
bool allow_every_call() {
  sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const sock_fprog program{1, &allow};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--confined" && !frame::confine_process()) return 3;
  if (mode == "--any-filter" && !allow_every_call()) return 3;
  const bool pass = argc > 1 && std::strcmp(argv[1], "--one-pass") == 0;
  const std::size_t reply_size = argc > 2 && std::strcmp(argv[1], "--reply-size") == 0
                                     ? std::strtoul(argv[2], nullptr, 10)
                                     : 0;
  std::size_t capacity = 64 * 1024, begin = 0, end = 0;
  char* buffer = static_cast<char*>(std::malloc(capacity));
  std::string reply;
  volatile std::size_t sink = 0;
  while (true) {
    const void* feed = std::memchr(buffer + begin, '\n', end - begin);
    if (feed == nullptr) {
      if (begin > 0) {
        std::memmove(buffer, buffer + begin, end - begin);
        end -= begin;
        begin = 0;
      }
      if (end == capacity) buffer = static_cast<char*>(std::realloc(buffer, capacity *= 2));
      const ssize_t n = read(0, buffer + end, capacity - end);
      if (n <= 0) return 0;
      end += static_cast<std::size_t>(n);
      continue;
    }
    const auto stop = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer);
    const std::string_view line(buffer + begin, stop - begin);
    begin = stop + 1;
    if (pass) sink = sink + one_pass(line);
    reply.assign(R"({"jsonrpc":"2.0","id":)").append(id_of(line));
    if (reply_size == 0) {
      reply.append(",\"result\":{}}\n");
    } else {
      constexpr std::string_view kPadHead = R"(,"result":{"pad":")", kPadTail = "\"}}\n";
      const std::size_t fixed = reply.size() + kPadHead.size() + kPadTail.size();
      reply.append(kPadHead).append(reply_size > fixed ? reply_size - fixed : 0, 'x');
      reply.append(kPadTail);
    }
    if (write(1, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return 101;
  }
}
