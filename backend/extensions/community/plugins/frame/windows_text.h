// What the frame's Windows platform source and mcp-call's share: the system's description of an
// error code, for the one line a program writes when a system call fails, UTF-8 text made UTF-16
// for the calls that take it, and bytes written whole to a file or pipe. Windows only.
#ifndef FRAME_WINDOWS_TEXT_H_
#define FRAME_WINDOWS_TEXT_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace frame {

// Returns the system's text for `error`, without the line end and full stop it comes with, or
// "error N" when the system has none.
inline std::string describe_windows_error(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

// Appends `text`, valid UTF-8, to `out` as UTF-16.
inline void append_utf16(std::wstring& out, std::string_view text) {
  if (text.empty()) return;
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(units));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data() + at,
                      units);
}

// Returns `text`, valid UTF-8, as UTF-16.
inline std::wstring utf16_of(std::string_view text) {
  std::wstring out;
  append_utf16(out, text);
  return out;
}

// Writes all of `bytes` to `handle`, a file or a pipe, retrying after partial writes, at most
// 1 MiB a call (a console refuses larger writes on some systems). Returns 0, or the system's
// error: ERROR_WRITE_FAULT for a write that took nothing and gave no error (a pipe in no-wait
// mode), which a retry would only repeat.
inline DWORD write_whole(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(bytes.size() < (1u << 20) ? bytes.size() : 1u << 20);
    if (!WriteFile(handle, bytes.data(), size, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace frame

#endif  // FRAME_WINDOWS_TEXT_H_
