// mcp-call's own command line, standard streams and argument files on Windows: the arguments
// from the UTF-16 command line, the raw standard handles written with WriteFile, never the C
// runtime's text mode, and files read with ReadFile.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/console_text.h"
#include "frame/windows_text.h"
#include "host_system.h"

namespace mcp_call {

FileText read_file_or_stdin(const std::string& path) {
  const bool standard_input = path == "-";
  const HANDLE file = standard_input
                          ? GetStdHandle(STD_INPUT_HANDLE)
                          : CreateFileW(frame::utf16_of(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
  for (int k = 1; k < count; ++k) {
    // wchar_t is a UTF-16 unit on Windows.
    frame::append_utf16_as_utf8(out.emplace_back(),
                                reinterpret_cast<const char16_t*>(arguments[k]));
  }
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
  const DWORD error = frame::write_whole(standard_handle(fd), bytes);
  if (error == 0) return 0;
  if (why != nullptr) *why = frame::describe_windows_error(error);
  return EIO;
}

namespace {

// A write of mcp-call's standard output or error carried out by a thread of its own, so that a
// reader that does not read holds up that thread and not mcp-call. It holds its own copy of the
// bytes: a thread that outlives its wait may still be writing them.
struct PendingWrite {
  HANDLE handle;
  std::string bytes;
  DWORD error = 0;
};

DWORD WINAPI carry_out(void* parameter) {
  auto* write = static_cast<PendingWrite*>(parameter);
  write->error = frame::write_whole(write->handle, write->bytes);
  return 0;
}

}  // namespace

int write_standard_by(int fd, std::string_view bytes, Clock::time_point deadline,
                      std::string* why) {
  if (deadline == Clock::time_point::max() || bytes.empty()) return write_standard(fd, bytes, why);
  auto* write = new PendingWrite{standard_handle(fd), std::string(bytes)};
  const HANDLE thread = CreateThread(nullptr, 0, carry_out, write, 0, nullptr);
  if (thread == nullptr) {
    delete write;
    return write_standard(fd, bytes, why);
  }
  const auto wait = static_cast<DWORD>(milliseconds_left(deadline));
  bool done = WaitForSingleObject(thread, wait) == WAIT_OBJECT_0;
  if (!done) {
    // The write is given up: cancelled where the system can, else left to its thread, which the
    // exit ends, with its bytes never freed.
    CancelSynchronousIo(thread);
    done = WaitForSingleObject(thread, 100) == WAIT_OBJECT_0;
  }
  CloseHandle(thread);
  if (!done) {
    if (why != nullptr) *why = std::strerror(ETIMEDOUT);
    return ETIMEDOUT;
  }
  const DWORD error = write->error;
  delete write;
  if (error == 0) return 0;
  if (error == ERROR_OPERATION_ABORTED) {
    if (why != nullptr) *why = std::strerror(ETIMEDOUT);
    return ETIMEDOUT;
  }
  if (why != nullptr) *why = frame::describe_windows_error(error);
  return EIO;
}

}  // namespace mcp_call
