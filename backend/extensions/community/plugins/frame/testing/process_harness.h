// Process-level test support, shared by the tests, the soak driver and the process benchmark:
// starting a program as a child process, feeding and reading it, its memory from /proc, and the
// transcript files.
#ifndef FRAME_TESTING_PROCESS_HARNESS_H_
#define FRAME_TESTING_PROCESS_HARNESS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frame_testing {

// What one of a spawned child's standard descriptors is: this process's own (inherited), a given
// descriptor, a file opened by path with open(2) flags, or none (closed).
struct ChildFd {
  enum class Kind { kInherit, kDescriptor, kPath, kClosed };
  Kind kind = Kind::kInherit;
  int fd = -1;
  std::string path;
  int flags = 0;

  static ChildFd descriptor(int fd) { return {Kind::kDescriptor, fd, "", 0}; }
  static ChildFd file(std::string path, int flags) {
    return {Kind::kPath, -1, std::move(path), flags};
  }
  static ChildFd closed() { return {Kind::kClosed, -1, "", 0}; }
};

// Starts `argv` (argv[0] found on PATH when it has no slash) with these standard descriptors and
// SIGPIPE at its default, as under a host that leaves it alone; under a cross build's emulator
// (PLUGINS_TEST_EMULATOR) the program runs through it. Returns the child's pid; throws when it
// cannot start.
int spawn_child(const std::vector<std::string>& argv, const ChildFd& in, const ChildFd& out,
                const ChildFd& err);

// Writes all of `bytes` to `fd`; false when the reader has gone.
bool write_all(int fd, std::string_view bytes);

// Returns the value of a field of /proc/<pid>/status, such as "Seccomp" or "VmHWM", trimmed;
// empty when it cannot be read.
std::string proc_status_field(int pid, std::string_view field);

// Returns a "kB" figure of /proc/<pid>/status in KiB, -1 when it cannot be read.
long proc_status_kib(int pid, std::string_view field);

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
  // The child's peak resident memory in KiB, or that of a process it waited for if larger.
  long peak_resident_kib = 0;
};

// Runs `program` with `input` on its standard input (closed after the last byte) and waits for it.
ProcessResult run_process(const std::string& program, std::string_view input,
                          const ProcessOptions& options = {});

// Whether the tests run under an emulator (a cross build under qemu), where a child's memory
// figures are the emulator's and resource limits fall on the emulator too.
bool under_emulator();

// Whether this is a sanitizer build, whose runtime maps terabytes of shadow memory and makes
// system calls of its own inside every program.
bool sanitizer_build();

// Whether a child's memory figures and address-space limits mean what they say here: not under
// an emulator, and not in a sanitizer build.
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
struct TranscriptStep {
  std::string request;  // the line sent, line feed included
  std::string replies;  // the lines due after it, line feeds included; empty when none is
};

struct Transcript {
  std::vector<TranscriptStep> steps;
  std::string input;            // every request, in order
  std::string expected_output;  // every reply, in order
};

// Reads the transcript at `path`; throws when it cannot be read or holds a line of another kind.
Transcript read_transcript(const std::string& path);

}  // namespace frame_testing

#endif  // FRAME_TESTING_PROCESS_HARNESS_H_
