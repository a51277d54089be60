// Soak driver: runs one server process through many requests cycled from a transcript, checks
// every reply against its expected bytes, and compares the server's peak resident memory after
// the first 10,000 requests with its peak at the end.
//
// usage: soak [--requests N] [--margin-kib K] [--no-memory-check] TRANSCRIPT -- COMMAND [ARG...]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "frame/testing/process_harness.h"

namespace {

// A writer thread feeds the server's standard input while the main thread reads its output, so a
// full pipe on one side cannot leave both processes waiting on each other. The threads share the
// transcript's steps and the request count, which stay unchanged once the writer starts. When the
// last reply is in, the main thread joins the writer, reads the memory peak, closes the input,
// drains the output and reaps the child, in that order. A failed write ends the whole process from
// whichever thread it happens in.
void write_or_stop(int fd, const std::string& bytes) {
  if (!frame_testing::write_all(fd, bytes)) {
    std::cerr << "soak: the server stopped reading\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long long requests = 1000000;
  long margin_kib = 256;
  bool memory_check = true;
  int i = 1;
  // Stops at the first argument without a leading dash, leaving `i` on the transcript. An option
  // whose value is missing falls through to the unknown-option error.
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string arg = argv[i];
    if (arg == "--requests" && i + 1 < argc) {
      requests = std::atoll(argv[++i]);
    } else if (arg == "--margin-kib" && i + 1 < argc) {
      margin_kib = std::atol(argv[++i]);
    } else if (arg == "--no-memory-check") {
      memory_check = false;
    } else if (arg[0] != '-') {
      break;
    } else {
      std::cerr << "soak: unknown option " << arg << "\n";
      return 2;
    }
  }
  // For `soak t -- srv`, argc is 4 and `i` is 1, so `i + 2` is 3 and the command has its one word.
  // The length test comes first and keeps `argv[i + 1]` in range.
  if (i + 2 >= argc || std::string(argv[i + 1]) != "--") {
    std::cerr << "usage: soak [--requests N] [--margin-kib K] [--no-memory-check] TRANSCRIPT -- "
                 "COMMAND [ARG...]\n";
    return 2;
  }
  std::vector<frame_testing::TranscriptStep> cycle;
  try {
    cycle = frame_testing::read_transcript(argv[i]).steps;
  } catch (const std::exception& error) {
    std::cerr << "soak: " << error.what() << "\n";
    return 2;
  }
  const std::vector<std::string> command(argv + i + 2, argv + argc);

  int to_server[2], from_server[2];
  // Close-on-exec keeps the parent's pipe ends out of the server. If it inherited the write end of
  // its own input, it would never see end of file there.
  if (pipe2(to_server, O_CLOEXEC) != 0 || pipe2(from_server, O_CLOEXEC) != 0) return 2;
  char stderr_path[] = "/tmp/soak-stderr-XXXXXX";
  const int stderr_fd = mkstemp(stderr_path);
  int pid = -1;
  try {
    pid = frame_testing::spawn_child(command, frame_testing::ChildFd::descriptor(to_server[0]),
                                     frame_testing::ChildFd::descriptor(from_server[1]),
                                     frame_testing::ChildFd::descriptor(stderr_fd));
  } catch (const std::exception& error) {
    std::cerr << "soak: " << error.what() << "\n";
    return 2;
  }
  // While the parent held its copy of the output's write end, the final drain would never reach
  // end of file.
  close(to_server[0]);
  close(from_server[1]);

  const auto started = std::chrono::steady_clock::now();
  std::thread writer([&] {
    std::string batch;
    for (long long n = 0; n < requests; ++n) {
      batch += cycle[static_cast<std::size_t>(n) % cycle.size()].request;
      // Requests are gathered into writes of at least 64 KiB; the write after the loop sends what
      // remains.
      if (batch.size() >= 65536) {
        write_or_stop(to_server[1], batch);
        batch.clear();
      }
    }
    write_or_stop(to_server[1], batch);
  });

  // Replies are checked in order: request n is due the expected reply of its place in the cycle.
  std::string pending;
  long long checked = 0, mismatches = 0, next_request = 0;
  long peak_after_first = -1;
  constexpr long long kFirstRequests = 10000;
  char chunk[1 << 16];
  while (next_request < requests) {
    const frame_testing::TranscriptStep& due =
        cycle[static_cast<std::size_t>(next_request) % cycle.size()];
    if (!due.replies.empty()) {
      // As many lines as are due, whatever they hold, so a wrong reply is reported, not waited on.
      const auto lines_due = std::count(due.replies.begin(), due.replies.end(), '\n');
      // `end` is the offset just past the last complete line due. With "a\nb\n" due and "a\nb\nc"
      // pending, it moves to 2, then 4, and "c" stays for the next request.
      std::size_t end = 0;
      for (auto lines = lines_due; lines > 0; --lines) {
        std::size_t feed;
        while ((feed = pending.find('\n', end)) == std::string::npos) {
          const ssize_t n = read(from_server[0], chunk, sizeof chunk);
          if (n <= 0) {
            std::cerr << "soak: the server's output ended after " << checked << " replies\n";
            return 1;
          }
          pending.append(chunk, static_cast<std::size_t>(n));
        }
        end = feed + 1;
      }
      if (pending.compare(0, end, due.replies) != 0) {
        if (++mismatches <= 3)
          std::cerr << "soak: request " << next_request << " got "
                    << pending.substr(0, std::min<std::size_t>(end, 300)) << "\n";
      }
      // Erased on a mismatch too, so one wrong reply does not shift the comparison of those after
      // it.
      pending.erase(0, end);
      ++checked;
    }
    ++next_request;
    // Counts requests without replies too, so it stands outside the reply check.
    if (next_request == kFirstRequests)
      peak_after_first = frame_testing::proc_status_kib(pid, "VmHWM");
  }
  writer.join();
  // Read before the input is closed, since the server may exit at end of input and its memory
  // figures go with it.
  const long peak_at_end = frame_testing::proc_status_kib(pid, "VmHWM");
  close(to_server[1]);
  while (true) {
    const ssize_t n = read(from_server[0], chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::string errors;
  {
    std::ifstream file(stderr_path);
    errors.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    unlink(stderr_path);
  }
  // A death by signal 9 gives 137, so it fails the zero test below.
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%s: %lld requests, %lld replies checked, %lld mismatches, %.1f s, exit status %d\n",
              command.back().c_str(), requests, checked, mismatches, seconds, exit_status);
  if (memory_check) {
    std::printf("  peak resident memory: %ld KiB after %lld requests, %ld KiB after %lld\n",
                peak_after_first, std::min(kFirstRequests, requests), peak_at_end, requests);
  }
  bool ok = mismatches == 0 && pending.empty() && exit_status == 0 && errors.empty();
  if (!pending.empty())
    std::printf("  unexpected output after the last reply: %zu bytes\n", pending.size());
  if (!errors.empty()) std::printf("  standard error:\n%s", errors.c_str());
  // With a first peak of 4000 KiB and the default margin, 4256 passes and 4257 fails. A run of
  // under 10,000 requests leaves the first peak at -1 and fails here unless the check is turned
  // off.
  if (memory_check && (peak_after_first < 0 || peak_at_end > peak_after_first + margin_kib)) {
    std::printf("  peak memory grew by more than %ld KiB\n", margin_kib);
    ok = false;
  }
  std::printf("%s\n", ok ? "  passed" : "  FAILED");
  return ok ? 0 : 1;
}
