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
  // Open this path as the child's standard output instead of a pipe, with these open(2) flags
  // (O_RDONLY gives an output that is open but refuses writes).
  std::string stdout_path;
  int stdout_flags = 0;
  // Close the read end of the child's standard output once at least this many complete lines
  // have been read from it (0: before any input is written). `out` keeps every byte read.
  std::optional<std::size_t> close_stdout_after_lines;
  // Read standard output in chunks of at most this many bytes, pausing between them, to play a
  // host that drains a full pipe slowly (0: read as fast as possible).
  std::size_t slow_read_chunk = 0;
  // Give the child non-blocking pipes, as some hosts do: its reads and writes then meet EAGAIN.
  bool nonblocking_pipes = false;
  std::vector<std::string> arguments;  // passed after the program path
};

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_status = -1;           // the status passed to exit, or -1 when killed by a signal
  int signal = 0;                 // the signal that ended the child, or 0
  std::size_t input_written = 0;  // bytes of input the child accepted before closing its input
};

// Runs `program` with `input` on its standard input (closed after the last byte) and waits for it.
ProcessResult run_process(const std::string& program, std::string_view input,
                          const ProcessOptions& options = {});

// Whether the tests run under an emulator (a cross build under qemu), where a child's memory
// figures are the emulator's and resource limits fall on the emulator too.
bool under_emulator();

// Whether a child's memory figures and address-space limits mean what they say here: not under
// an emulator, and not in a sanitizer build, whose runtime maps terabytes of shadow memory.
bool memory_figures_are_real();

// A child process kept running between exchanges, for tests that look at it from outside
// (its memory in /proc) while it waits for more input.
class Child {
 public:
  explicit Child(const std::string& program, const std::vector<std::string>& arguments = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Writes all of `bytes` to the child's standard input.
  void write(std::string_view bytes);
  // Reads the child's standard output through the next line feed; empty at its end.
  std::string read_line();
  // Returns the value of a field of /proc/<pid>/status, such as "Seccomp", trimmed.
  std::string status_field(std::string_view field) const;
  // Returns a "kB" figure of /proc/<pid>/status, such as "VmHWM" or "VmRSS", in KiB.
  long status_kib(std::string_view field) const;
  // Closes the child's standard input and returns its exit status once it has ended, or 128
  // plus the signal that ended it.
  int finish();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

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
