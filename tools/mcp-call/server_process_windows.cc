// Child process handling with CreateProcessW, a job object and overlapped pipes, so that a server
// that stops answering, or answers without end, cannot hang the host tool, and leaves nothing
// running behind it: the job ends every process in it when mcp-call closes it, or when mcp-call
// itself ends. Also mcp-call's UTF-16 command line, its binary standard streams and argument
// files read with ReadFile.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "call_arguments.h"
#include "frame/utf8_text.h"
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

std::wstring to_utf16(const std::string& text) {
  std::wstring out;
  frame::append_utf16(out, text);
  return out;
}

// UTF-16 to UTF-8, a lone surrogate written as its three bytes, which no UTF-8 text holds.
std::string to_utf8(const wchar_t* units) {
  std::string out;
  for (; *units != 0; ++units) {
    char32_t c = static_cast<char16_t>(*units);
    if (c >= 0xD800 && c <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(*++units) - 0xDC00);
    frame::append_utf8(out, c);
  }
  return out;
}

DWORD remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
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

}  // namespace

struct ServerProcess::System {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE to_server = nullptr;
  HANDLE from_server = nullptr;
  // The read of the server's output that is in flight, if any.
  OVERLAPPED read{};
  std::vector<char> buffer = std::vector<char>(65536);
  bool reading = false;
  bool output_ended = false;

  System() { read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~System() { CloseHandle(read.hEvent); }

  // Starts a read of the server's output unless one is in flight; false once it has ended.
  bool start_read() {
    if (output_ended) return false;
    if (reading) return true;
    ResetEvent(read.hEvent);
    if (!ReadFile(from_server, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &read) &&
        GetLastError() != ERROR_IO_PENDING) {
      output_ended = true;
      return false;
    }
    reading = true;
    return true;
  }

  // Takes the finished read's bytes onto the end of `pending`. Returns how many, or -1 when the
  // output has ended. A read of no bytes that succeeds (the server wrote nothing, which a pipe
  // passes on) is not the end.
  std::ptrdiff_t take_read(std::string& pending) {
    DWORD got = 0;
    reading = false;
    if (!GetOverlappedResult(from_server, &read, &got, FALSE)) {
      output_ended = true;
      return -1;
    }
    pending.append(buffer.data(), got);
    return got;
  }

  // Ends a read in flight and waits until the system is done with its buffer.
  void cancel_read() {
    if (!reading) return;
    CancelIoEx(from_server, &read);
    DWORD got = 0;
    GetOverlappedResult(from_server, &read, &got, TRUE);
    reading = false;
  }
};

ServerProcess::ServerProcess() : system_(std::make_unique<System>()) {}

ServerProcess::~ServerProcess() {
  if (system_->process != nullptr) finish(Clock::now() + std::chrono::seconds(1));
}

std::optional<std::string> ServerProcess::start(const std::string& command) {
  System& s = *system_;
  Pipe input, output;
  if (!make_pipe(true, input)) return frame::describe_windows_error(GetLastError());
  if (!make_pipe(false, output)) {
    const DWORD error = GetLastError();
    close_handle(input.ours);
    close_handle(input.theirs);
    return frame::describe_windows_error(error);
  }
  HANDLE error_output = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                  &error_output, 0, TRUE, DUPLICATE_SAME_ACCESS);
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
  startup.StartupInfo.hStdError = error_output;
  startup.lpAttributeList = attributes_ready ? attributes : nullptr;
  std::wstring command_line = L"\"" + to_utf16(command) + L"\"";
  PROCESS_INFORMATION started{};
  const bool ok = attributes_ready && CreateProcessW(nullptr, command_line.data(), nullptr, nullptr,
                                                     TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                                     nullptr, &startup.StartupInfo, &started) != 0;
  const DWORD error = attributes_ready ? GetLastError() : ERROR_NOT_SUPPORTED;
  if (attributes_ready) DeleteProcThreadAttributeList(attributes);
  close_handle(input.theirs);
  close_handle(output.theirs);
  close_handle(error_output);
  if (!ok) {
    close_handle(input.ours);
    close_handle(output.ours);
    server_job.store(nullptr);
    close_handle(s.job);
    SetConsoleCtrlHandler(end_job_and_self, FALSE);
    return frame::describe_windows_error(error);
  }
  CloseHandle(started.hThread);
  s.process = started.hProcess;
  s.to_server = input.ours;
  s.from_server = output.ours;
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
        const bool reading = room_for_output(most_bytes) && s.start_read();
        const HANDLE events[] = {write.hEvent, s.read.hEvent};
        const DWORD ready =
            WaitForMultipleObjects(reading ? 2 : 1, events, FALSE, remaining_ms(deadline));
        if (ready == WAIT_OBJECT_0 + 1) {
          const std::ptrdiff_t got = s.take_read(pending_);
          took_output(got > 0 ? static_cast<std::size_t>(got) : 0);
          continue;
        }
        DWORD written = 0;
        if (ready != WAIT_OBJECT_0) {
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
  if (!s.start_read()) return Outcome::kClosed;
  if (WaitForSingleObject(s.read.hEvent, remaining_ms(deadline)) != WAIT_OBJECT_0)
    return Outcome::kTimedOut;
  const std::ptrdiff_t got = s.take_read(pending_);
  took_output(got > 0 ? static_cast<std::size_t>(got) : 0);
  return got >= 0 ? Outcome::kDone : Outcome::kClosed;
}

// The server's standard error is mcp-call's own on Windows: nothing to read.
void ServerProcess::read_errors() {}

// The output is closed with the input whatever `output` asks: a Windows server that writes to
// a closed pipe gets a write error, not a signal.
ServerProcess::Ending ServerProcess::finish(Clock::time_point deadline, Output /*output*/) {
  System& s = *system_;
  s.cancel_read();
  close_handle(s.to_server);
  close_handle(s.from_server);
  Ending ending;
  if (s.process == nullptr) return ending;
  if (WaitForSingleObject(s.process, remaining_ms(deadline)) != WAIT_OBJECT_0) {
    TerminateJobObject(s.job, 1);
    WaitForSingleObject(s.process, INFINITE);
    ending.killed_at_deadline = true;
  }
  DWORD code = 0;
  GetExitCodeProcess(s.process, &code);
  ending.status = static_cast<int>(code);
  // Whatever the server left running in its job goes with it.
  server_job.store(nullptr);
  if (s.job != nullptr) TerminateJobObject(s.job, 1);
  close_handle(s.job);
  close_handle(s.process);
  SetConsoleCtrlHandler(end_job_and_self, FALSE);
  return ending;
}

FileText read_file_or_stdin(const std::string& path) {
  const bool standard_input = path == "-";
  const HANDLE file =
      standard_input
          ? GetStdHandle(STD_INPUT_HANDLE)
          : CreateFileW(to_utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == nullptr || file == INVALID_HANDLE_VALUE)
    return {"",
            frame::describe_windows_error(file == nullptr ? ERROR_INVALID_HANDLE : GetLastError())};
  FileText text;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    text.error = "Is a directory";
  } else {
    // A file's size is known: it is read into room taken once.
    LARGE_INTEGER size{};
    if (!standard_input && GetFileSizeEx(file, &size) && size.QuadPart > 0)
      text.text.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
    char chunk[65536];
    while (true) {
      DWORD got = 0;
      if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
        text.error = frame::describe_windows_error(error);
        text.text = std::string();
        break;
      }
      if (got == 0) break;
      text.text.append(chunk, got);
    }
  }
  if (!standard_input) CloseHandle(file);
  return text;
}

std::vector<std::string> command_line_arguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int k = 1; k < count; ++k) out.push_back(to_utf8(arguments[k]));
  LocalFree(arguments);
  return out;
}

void prepare_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // What mcp-call prints is UTF-8; a console shows it as such.
  SetConsoleOutputCP(CP_UTF8);
}

namespace {

HANDLE standard_handle(int fd) {
  return GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool is_terminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(standard_handle(fd), &mode) != 0;
}

int write_standard(int fd, std::string_view bytes, std::string* why) {
  const HANDLE handle = standard_handle(fd);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) {
      if (why != nullptr) *why = frame::describe_windows_error(GetLastError());
      return EIO;
    }
    bytes.remove_prefix(written);
  }
  return 0;
}

int write_standard_by(int fd, std::string_view bytes, Clock::time_point /*deadline*/,
                      std::string* why) {
  return write_standard(fd, bytes, why);
}

}  // namespace mcp_call
