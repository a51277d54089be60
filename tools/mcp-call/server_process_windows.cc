// Child process handling with CreateProcessW, a job object and overlapped pipes, so that a server
// that stops answering, or answers without end, cannot hang the host tool, and leaves nothing
// running behind it: the job ends every process in it when mcp-call closes it, or when mcp-call
// itself ends.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "frame/windows_text.h"
#include "server_process.h"

namespace mcp_call {
namespace {

// Ends the process as Ctrl+C does, with the status Windows gives such an end.
constexpr DWORD kControlCExit = 0xC000013A;

// The server's job, for the console control handler; nullptr when no server runs.
std::atomic<HANDLE> server_job{nullptr};

BOOL WINAPI end_job_and_self(DWORD) {
  if (const HANDLE job = server_job.load()) TerminateJobObject(job, kControlCExit);
  ExitProcess(kControlCExit);
}

DWORD remaining_ms(Clock::time_point deadline) {
  return static_cast<DWORD>(milliseconds_left(deadline));
}

// A pipe whose one end is ours, overlapped, and whose other end the server inherits.
struct Pipe {
  HANDLE ours = nullptr;
  HANDLE theirs = nullptr;
};

bool make_pipe(bool into_server, Pipe& pipe) {
  static std::atomic<unsigned> count{0};
  const std::wstring name = L"\\\\.\\pipe\\mcp-call-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(count++);
  pipe.ours = CreateNamedPipeW(name.c_str(),
                               (into_server ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) |
                                   FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                               65536, 0, nullptr);
  if (pipe.ours == INVALID_HANDLE_VALUE) return false;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  pipe.theirs = CreateFileW(name.c_str(), into_server ? GENERIC_READ : GENERIC_WRITE, 0, &inherited,
                            OPEN_EXISTING, 0, nullptr);
  if (pipe.theirs == INVALID_HANDLE_VALUE) {
    CloseHandle(pipe.ours);
    return false;
  }
  return true;
}

void close_handle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// One of the server's pipes that mcp-call reads, with its overlapped read kept in flight between
// waits.
struct PipeReader {
  HANDLE pipe = nullptr;
  OVERLAPPED read{};
  std::vector<char> buffer = std::vector<char>(65536);
  bool reading = false;
  bool ended = false;

  PipeReader() { read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~PipeReader() {
    close();
    CloseHandle(read.hEvent);
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Starts a read unless one is in flight; false once the pipe has ended.
  bool start() {
    if (ended || pipe == nullptr) return false;
    if (reading) return true;
    ResetEvent(read.hEvent);
    if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &read) &&
        GetLastError() != ERROR_IO_PENDING) {
      ended = true;
      return false;
    }
    reading = true;
    return true;
  }

  // Whether the read in flight has finished.
  bool ready() const { return reading && WaitForSingleObject(read.hEvent, 0) == WAIT_OBJECT_0; }

  // The finished read's bytes, or nullopt once the pipe has ended. A read of no bytes that
  // succeeds (the server wrote nothing, which a pipe passes on) is not the end.
  std::optional<std::string_view> take() {
    DWORD got = 0;
    reading = false;
    if (!GetOverlappedResult(pipe, &read, &got, FALSE)) {
      ended = true;
      return std::nullopt;
    }
    return std::string_view(buffer.data(), got);
  }

  // Ends a read in flight, waits until the system is done with its buffer, and closes the pipe.
  void close() {
    if (reading) {
      CancelIoEx(pipe, &read);
      DWORD got = 0;
      GetOverlappedResult(pipe, &read, &got, TRUE);
      reading = false;
    }
    close_handle(pipe);
    ended = true;
  }
};

// What a wait for the server came back with.
enum class Ready { kFirst, kOutput, kErrors, kTimedOut };

}  // namespace

struct ServerProcess::System {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE to_server = nullptr;
  PipeReader output;
  PipeReader errors;

  // Waits until `deadline` for `first` (none when nullptr), the server's output when
  // `with_output`, and its standard error, whichever comes first; a read is started on each
  // pipe waited for. The standard error is in every wait, so that a server writing there never
  // stalls.
  Ready wait(HANDLE first, bool with_output, Clock::time_point deadline) {
    HANDLE events[3];
    Ready kinds[3];
    DWORD count = 0;
    const auto add = [&](HANDLE event, Ready kind) {
      events[count] = event;
      kinds[count++] = kind;
    };
    if (first != nullptr) add(first, Ready::kFirst);
    if (with_output && output.start()) add(output.read.hEvent, Ready::kOutput);
    if (errors.start()) add(errors.read.hEvent, Ready::kErrors);
    if (count == 0) {
      Sleep(remaining_ms(deadline));
      return Ready::kTimedOut;
    }
    const DWORD ready = WaitForMultipleObjects(count, events, FALSE, remaining_ms(deadline));
    return ready < WAIT_OBJECT_0 + count ? kinds[ready - WAIT_OBJECT_0] : Ready::kTimedOut;
  }
};

ServerProcess::ServerProcess() : system_(std::make_unique<System>()) {}

ServerProcess::~ServerProcess() {
  if (system_->process != nullptr) finish(Clock::now() + std::chrono::seconds(1));
}

std::optional<std::string> ServerProcess::start(const std::string& command) {
  System& s = *system_;
  Pipe input, output, error_output;
  if (!make_pipe(true, input) || !make_pipe(false, output) || !make_pipe(false, error_output)) {
    const DWORD error = GetLastError();
    for (Pipe* pipe : {&input, &output, &error_output}) {
      close_handle(pipe->ours);
      close_handle(pipe->theirs);
    }
    return frame::describe_windows_error(error);
  }
  // The job ends the server and all it starts once its last handle closes, so nothing outlives
  // mcp-call, however mcp-call ends.
  s.job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (s.job != nullptr)
    SetInformationJobObject(s.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  server_job.store(s.job);
  SetConsoleCtrlHandler(end_job_and_self, TRUE);

  // The server is created in the job (Windows 10 and later), so that there is no moment in which
  // it runs, or mcp-call ends, with the server outside it.
  SIZE_T attributes_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributes_size);
  std::vector<char> attributes_room(attributes_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_room.data());
  bool attributes_ready =
      s.job != nullptr && InitializeProcThreadAttributeList(attributes, 1, 0, &attributes_size);
  if (attributes_ready && !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST,
                                                     &s.job, sizeof s.job, nullptr, nullptr)) {
    DeleteProcThreadAttributeList(attributes);
    attributes_ready = false;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.theirs;
  startup.StartupInfo.hStdOutput = output.theirs;
  startup.StartupInfo.hStdError = error_output.theirs;
  startup.lpAttributeList = attributes_ready ? attributes : nullptr;
  std::wstring command_line = L"\"" + frame::utf16_of(command) + L"\"";
  PROCESS_INFORMATION started{};
  const bool ok = attributes_ready && CreateProcessW(nullptr, command_line.data(), nullptr, nullptr,
                                                     TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                                     nullptr, &startup.StartupInfo, &started) != 0;
  const DWORD error = attributes_ready ? GetLastError() : ERROR_NOT_SUPPORTED;
  if (attributes_ready) DeleteProcThreadAttributeList(attributes);
  close_handle(input.theirs);
  close_handle(output.theirs);
  close_handle(error_output.theirs);
  if (!ok) {
    close_handle(input.ours);
    close_handle(output.ours);
    close_handle(error_output.ours);
    server_job.store(nullptr);
    close_handle(s.job);
    SetConsoleCtrlHandler(end_job_and_self, FALSE);
    return frame::describe_windows_error(error);
  }
  CloseHandle(started.hThread);
  s.process = started.hProcess;
  s.to_server = input.ours;
  s.output.pipe = output.ours;
  s.errors.pipe = error_output.ours;
  return std::nullopt;
}

ServerProcess::Outcome ServerProcess::send(std::string_view line, Clock::time_point deadline,
                                           std::size_t most_bytes) {
  System& s = *system_;
  OVERLAPPED write{};
  write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const std::string_view pieces[] = {line, "\n"};
  Outcome outcome = Outcome::kDone;
  for (std::string_view rest : pieces) {
    while (!rest.empty() && outcome == Outcome::kDone) {
      ResetEvent(write.hEvent);
      const auto size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
      if (!WriteFile(s.to_server, rest.data(), size, nullptr, &write) &&
          GetLastError() != ERROR_IO_PENDING) {
        outcome = Outcome::kClosed;
        break;
      }
      // A server that writes while it is sent a long request must not fill its own pipe and
      // stall, so its output is read meanwhile, up to a reply's length of it.
      while (true) {
        if (!unended_line_fits(most_bytes)) {
          CancelIoEx(s.to_server, &write);
          DWORD written = 0;
          GetOverlappedResult(s.to_server, &write, &written, TRUE);
          outcome = Outcome::kTooLong;
          break;
        }
        const Ready ready = s.wait(write.hEvent, room_for_output(most_bytes), deadline);
        if (ready == Ready::kErrors) {
          read_errors();
          continue;
        }
        if (ready == Ready::kOutput) {
          if (const std::optional<std::string_view> got = s.output.take()) {
            pending_.append(*got);
            took_output(got->size());
          }
          continue;
        }
        DWORD written = 0;
        if (ready == Ready::kTimedOut) {
          CancelIoEx(s.to_server, &write);
          GetOverlappedResult(s.to_server, &write, &written, TRUE);
          outcome = Outcome::kTimedOut;
          break;
        }
        if (!GetOverlappedResult(s.to_server, &write, &written, FALSE)) {
          outcome = Outcome::kClosed;
          break;
        }
        rest.remove_prefix(written);
        break;
      }
    }
  }
  CloseHandle(write.hEvent);
  return outcome;
}

ServerProcess::Outcome ServerProcess::read_more(Clock::time_point deadline) {
  System& s = *system_;
  while (true) {
    if (!s.output.start()) return Outcome::kClosed;
    const Ready ready = s.wait(nullptr, true, deadline);
    if (ready == Ready::kTimedOut) return Outcome::kTimedOut;
    if (ready == Ready::kErrors) {
      read_errors();
      continue;
    }
    const std::optional<std::string_view> got = s.output.take();
    if (!got) return Outcome::kClosed;
    pending_.append(*got);
    took_output(got->size());
    return Outcome::kDone;
  }
}

void ServerProcess::read_errors() {
  PipeReader& errors = system_->errors;
  while (errors.start() && errors.ready()) {
    const std::optional<std::string_view> got = errors.take();
    if (!got) return;
    keep_errors(*got);
  }
}

ServerProcess::Ending ServerProcess::finish(Clock::time_point deadline, Output output) {
  System& s = *system_;
  close_handle(s.to_server);
  if (output == Output::kClose) s.output.close();
  Ending ending;
  if (s.process == nullptr) {
    s.output.close();
    s.errors.close();
    return ending;
  }
  // The server's standard error is read while it ends, so that it never stalls writing there,
  // and the output too where it is drained.
  while (true) {
    const Ready ready = s.wait(s.process, output == Output::kDrain, deadline);
    if (ready == Ready::kFirst) break;
    if (ready == Ready::kErrors) {
      read_errors();
    } else if (ready == Ready::kOutput) {
      if (!s.output.take()) s.output.close();
    } else {
      TerminateJobObject(s.job, 1);
      WaitForSingleObject(s.process, INFINITE);
      ending.killed_at_deadline = true;
      break;
    }
  }
  s.output.close();
  DWORD code = 0;
  GetExitCodeProcess(s.process, &code);
  ending.status = static_cast<int>(code);
  // What it wrote as it ended, then whatever the server left running in its job goes with it.
  read_errors();
  server_job.store(nullptr);
  if (s.job != nullptr) TerminateJobObject(s.job, 1);
  read_errors();
  s.errors.close();
  close_handle(s.job);
  close_handle(s.process);
  SetConsoleCtrlHandler(end_job_and_self, FALSE);
  return ending;
}

}  // namespace mcp_call
