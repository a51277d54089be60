// The system's description of a Windows error code, for the one line a program writes when a
// system call fails: shared by the frame's Windows platform source and mcp-call's. Windows only.
#ifndef FRAME_WINDOWS_ERROR_H_
#define FRAME_WINDOWS_ERROR_H_

#include <windows.h>

#include <string>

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

}  // namespace frame

#endif  // FRAME_WINDOWS_ERROR_H_
