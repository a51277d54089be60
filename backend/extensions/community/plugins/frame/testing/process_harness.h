// Test support: runs a program as a child process with real pipes, feeds it input, and collects
// its standard output, standard error and exit status. Also reads transcript files.
#ifndef FRAME_TESTING_PROCESS_HARNESS_H_
#define FRAME_TESTING_PROCESS_HARNESS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frame_testing {

struct ProcessOptions {
  bool close_stdin = false;   // start the child without a standard input
  std::string stdin_path;     // open this path as the child's standard input instead of a pipe
  bool close_stdout = false;  // start the child without a standard output
  // Close the read end of the child's standard output once at least this many complete lines
  // have been read from it (0: before any input is written). `out` keeps every byte read.
  std::optional<std::size_t> close_stdout_after_lines;
  // Read standard output in chunks of at most this many bytes, pausing between them, to play a
  // host that drains a full pipe slowly (0: read as fast as possible).
  std::size_t slow_read_chunk = 0;
  std::vector<std::string> arguments;  // passed after the program path
};

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_status = -1;     // the status passed to exit, or -1 when killed by a signal
  int signal = 0;           // the signal that ended the child, or 0
  std::size_t input_written = 0;  // bytes of input the child accepted before closing its input
};

// Runs `program` with `input` on its standard input (closed after the last byte) and waits for it.
ProcessResult run_process(const std::string& program, std::string_view input,
                          const ProcessOptions& options = {});

// A transcript: request lines sent to a server and the reply lines it must write, byte for byte.
// In the file, "> " starts a line that is sent, "< " one that is expected, "#" a comment; every
// sent or expected line ends with a line feed.
struct Transcript {
  std::string input;
  std::string expected_output;
};

// Reads the transcript at `path`; fails the calling test when it cannot be read.
Transcript read_transcript(const std::string& path);

}  // namespace frame_testing

#endif  // FRAME_TESTING_PROCESS_HARNESS_H_
