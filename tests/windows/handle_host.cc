// Starts a program as a Windows host might, with standard handles no test can give it from this
// machine, and writes its exit status as "exit N" on standard output:
//   invalid-output PROGRAM  standard output a handle value that is not open; one ping in
//   zero-write PROGRAM      standard input a pipe that gets a ping, a write of no bytes, and
//                           another ping; standard output this program's own
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void write_all(HANDLE pipe, const char* text) {
  DWORD written = 0;
  WriteFile(pipe, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE input_read = nullptr, input_write = nullptr;
  if (!CreatePipe(&input_read, &input_write, &inherited, 0)) return 2;
  SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_read;
  startup.hStdOutput =
      mode == "invalid-output" ? reinterpret_cast<HANDLE>(0x1234) : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string command = std::string("\"") + argv[2] + "\"";
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started))
    return 2;
  CloseHandle(input_read);
  write_all(input_write, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
  if (mode == "zero-write") {
    DWORD written = 0;
    WriteFile(input_write, "", 0, &written, nullptr);
    Sleep(300);
    write_all(input_write, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n");
  }
  CloseHandle(input_write);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  std::printf("exit %lu\n", status);
  return 0;
}
