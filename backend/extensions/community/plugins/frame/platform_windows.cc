// ReadFile, ReadConsoleW, WriteFile and WriteConsoleW on the raw standard handles, never the C
// runtime's streams, whose text mode would write a carriage return before every line feed. A
// pipe or a file is read and written as bytes; a console hands over UTF-16, which is converted to
// UTF-8 strictly, and is written the reply's text as UTF-16, so that Chinese shows as Chinese.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "frame/console_text.h"
#include "frame/platform.h"
#include "frame/platform_internal.h"
#include "frame/windows_text.h"

namespace frame {
namespace {

// A standard handle, whether it is a console or a pipe, asked of the system once for the run:
// none of it changes while the process runs, and every read and reply would otherwise ask again.
// prepare_process asks it of all three before the confinement turns on strict handle checks,
// under which using a handle that is not open raises an exception that ends the process: a
// handle that is not open is found here, quietly, and taken as missing.
struct StandardStream {
  HANDLE handle = nullptr;  // nullptr when the process was started without it, or it is not open
  bool console = false;
  bool pipe = false;
};

const StandardStream& standard_stream(int fd) {
  static StandardStream streams[3];
  static bool known[3] = {};
  const int k = fd == 0 ? 0 : fd == 1 ? 1 : 2;
  if (!known[k]) {
    const HANDLE handle = GetStdHandle(k == 0   ? STD_INPUT_HANDLE
                                       : k == 1 ? STD_OUTPUT_HANDLE
                                                : STD_ERROR_HANDLE);
    DWORD flags = 0, mode = 0;
    const bool open = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                      GetHandleInformation(handle, &flags) != 0;
    streams[k].handle = open ? handle : nullptr;
    const DWORD type = open ? GetFileType(handle) : FILE_TYPE_UNKNOWN;
    streams[k].console = type == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
    streams[k].pipe = type == FILE_TYPE_PIPE;
    known[k] = true;
  }
  return streams[k];
}

[[noreturn]] void stop_on_windows_error(DWORD error) {
  internal::stop_on_output_failure(describe_windows_error(error));
}

// Writes the line to a console as UTF-16; the console takes the line feed as it is.
void write_to_console(HANDLE handle, const std::string_view* pieces, std::size_t count) {
  std::wstring line;
  for (std::size_t k = 0; k < count; ++k) append_utf16(line, pieces[k]);
  std::size_t done = 0;
  while (done < line.size()) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, line.data() + done, static_cast<DWORD>(line.size() - done), &written,
                       nullptr))
      stop_on_windows_error(GetLastError());
    done += written;
  }
}

}  // namespace

void internal::write_pieces(int fd, const std::string_view* pieces, std::size_t count) {
  const StandardStream& stream = standard_stream(fd);
  const HANDLE handle = stream.handle;
  if (handle == nullptr) return;  // started without a standard output: replies are discarded
  if (stream.console) {
    write_to_console(handle, pieces, count);
    return;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const DWORD error = write_whole(handle, pieces[k]);
    // A handle that was open at the start and is no longer (a host closed it under the server)
    // swallows the reply as a missing one does, where strict handle checks did not end the
    // process first.
    if (error == ERROR_INVALID_HANDLE) return;
    if (error != 0) stop_on_windows_error(error);
  }
}

namespace {

// What the text typed on the console of standard stream `fd` carries from one read to the next.
ConsoleText& console_text_of(int fd) {
  static ConsoleText texts[3];
  return texts[fd == 0 ? 0 : fd == 1 ? 1 : 2];
}

}  // namespace

std::ptrdiff_t LineReader::read_some(char* into, std::size_t room) {
  const StandardStream& stream = standard_stream(fd_);
  const HANDLE handle = stream.handle;
  if (handle == nullptr) return 0;  // started without a standard input
  if (!stream.console) {
    const DWORD want = room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room);
    while (true) {
      DWORD read = 0;
      if (ReadFile(handle, into, want, &read, nullptr)) {
        // A pipe hands over a write of no bytes as a read of none, which is not its end (a pipe
        // whose writer has gone answers ERROR_BROKEN_PIPE; wine's pipes answer a read of none,
        // and then a look at the pipe tells).
        if (read == 0 && stream.pipe &&
            PeekNamedPipe(handle, nullptr, 0, nullptr, nullptr, nullptr) != 0)
          continue;
        return static_cast<std::ptrdiff_t>(read);
      }
      const DWORD error = GetLastError();
      // A pipe whose writer has closed it has ended.
      return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
    }
  }
  // Each unit becomes at most three bytes, and a high surrogate may wait from the last read.
  char16_t units[1024];
  const std::size_t most = std::min<std::size_t>((room - 3) / 3, sizeof units / sizeof units[0]);
  DWORD read = 0;
  if (!ReadConsoleW(handle, units, static_cast<DWORD>(most), &read, nullptr)) return -1;
  if (read == 0) return 0;
  ConsoleText& console = console_text_of(fd_);
  const std::optional<std::size_t> converted = console_text_to_utf8(units, read, console, into);
  if (!converted) return -1;
  // What came before the end-of-input keystroke is the last of the input.
  if (console.ended) ended_ = true;
  return static_cast<std::ptrdiff_t>(*converted);
}

bool confine_process() {
  bool any = false;
  // No code may be made at run time: no executable memory allocated or made so later.
  PROCESS_MITIGATION_DYNAMIC_CODE_POLICY dynamic_code{};
  dynamic_code.ProhibitDynamicCode = 1;
  any |=
      SetProcessMitigationPolicy(ProcessDynamicCodePolicy, &dynamic_code, sizeof dynamic_code) != 0;
  // A use of a handle that is not open raises an exception instead of failing quietly.
  PROCESS_MITIGATION_STRICT_HANDLE_CHECK_POLICY handles{};
  handles.RaiseExceptionOnInvalidHandleReference = 1;
  handles.HandleExceptionsPermanentlyEnabled = 1;
  any |= SetProcessMitigationPolicy(ProcessStrictHandleCheckPolicy, &handles, sizeof handles) != 0;
  // No legacy extension point (AppInit DLLs, window hooks, IMEs) loads a DLL into the process.
  PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extension_points{};
  extension_points.DisableExtensionPoints = 1;
  any |= SetProcessMitigationPolicy(ProcessExtensionPointDisablePolicy, &extension_points,
                                    sizeof extension_points) != 0;
  // A DLL is loaded only from System32, never from a remote share or a low-integrity file.
  PROCESS_MITIGATION_IMAGE_LOAD_POLICY images{};
  images.NoRemoteImages = 1;
  images.NoLowMandatoryLabelImages = 1;
  images.PreferSystem32Images = 1;
  any |= SetProcessMitigationPolicy(ProcessImageLoadPolicy, &images, sizeof images) != 0;
  // A job whose only process is this one: no child process can be created.
  if (const HANDLE job = CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
        AssignProcessToJobObject(job, GetCurrentProcess()))
      any = true;
    // The job lives as long as the process is in it; its handle is not needed.
    CloseHandle(job);
  }
  return any;
}

void internal::write_to_standard_error(std::string_view bytes) {
  // A failure here has nowhere to be told.
  if (const HANDLE handle = standard_stream(2).handle; handle != nullptr)
    write_whole(handle, bytes);
}

void internal::exit_at_once(int status) { ExitProcess(static_cast<UINT>(status)); }

void internal::prepare_system() {
  // No dialog box for a failure the system would otherwise ask a user about.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  for (int fd = 0; fd < 3; ++fd) standard_stream(fd);  // before strict handle checks go on
}

#if defined(__x86_64__)
// The C runtime keeps no processor features for programs to read.
std::optional<bool> internal::avx2_as_the_c_library_found() { return std::nullopt; }
#endif

}  // namespace frame
