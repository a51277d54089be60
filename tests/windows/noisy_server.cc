// A server that writes much to its standard error before it answers a call, more than a pipe
// holds, and a notification on its standard output once its input ends, exiting 3 if that write
// fails: what mcp-call must neither stall on nor cut off.
#include <windows.h>

#include <string>

namespace {

void write_all(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int main() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  std::string pending;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(input, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    pending.append(chunk, got);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
         pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      if (line.find("\"method\":\"initialize\"") != std::string::npos) {
        write_all(output,
                  R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25",)"
                  R"("capabilities":{"tools":{}},"serverInfo":{"name":"noisy","version":"0"}}})"
                  "\n");
      } else if (line.find("\"method\":\"tools/call\"") != std::string::npos) {
        std::string noise;
        for (int k = 0; noise.size() < 256 * 1024; ++k)
          noise += "noise " + std::to_string(k) + "\n";
        write_all(errors, noise);
        write_all(output, R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text",)"
                          R"("text":"answered through the noise"}],"isError":false}})"
                          "\n");
      }
    }
  }
  const std::string last =
      R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"bye"}})"
      "\n";
  DWORD written = 0;
  return WriteFile(output, last.data(), static_cast<DWORD>(last.size()), &written, nullptr) ? 0 : 3;
}
