// A misbehaving MCP server for the host tool's tests. FAKE_SERVER_MODE chooses how it fails:
//   exit-at-start         exits with status 3 before reading anything
//   close-after-initialize answers initialize, then closes its output and drains its input
//   silent                reads requests and never answers
//   error-reply           answers initialize, then an error for every other request
//   tool-error            answers tools/call with a tool error result
//   not-json              answers initialize with a line that is not JSON
//   wrong-id              answers every request with id 99
//   exit-9                answers normally, then exits with status 9
//   chatty                sends a log notification before every reply
//   deep-reply            answers tools/call with a result nested 100000 arrays deep
//   endless-line          answers initialize, then writes one line that never ends
//   stop-reading          answers initialize, then never reads again
//   flood                 answers initialize, then writes notifications without reading
//   linger                answers normally, but does not exit when its input ends
//   fork-child            starts a child that sleeps, then answers normally
// With FAKE_SERVER_PID_FILE set it writes its process id there (with fork-child, its child's).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "frame/field_lookup.h"

namespace {

void reply(const std::string& id, const std::string& result) {
  std::cout << R"({"jsonrpc":"2.0","id":)" << id << R"(,"result":)" << result << "}" << std::endl;
}

}  // namespace

void write_pid_file(pid_t pid) {
  if (const char* path = std::getenv("FAKE_SERVER_PID_FILE")) std::ofstream(path) << pid << "\n";
}

[[noreturn]] void sleep_forever() {
  while (true) pause();
}

int main() {
  const char* env = std::getenv("FAKE_SERVER_MODE");
  const std::string mode = env != nullptr ? env : "";
  if (mode == "exit-at-start") return 3;
  if (mode == "fork-child") {
    const pid_t child = fork();
    if (child == 0) sleep_forever();
    write_pid_file(child);
  } else {
    write_pid_file(getpid());
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    const auto raw_id = frame::raw_field(line, "id");
    if (!raw_id) continue;
    const std::string id(*raw_id);
    const std::string method = frame::string_field(line, "method").value_or("");
    if (mode == "silent") continue;
    if (mode == "chatty")
      std::cout
          << R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"hi"}})"
          << std::endl;
    if (mode == "wrong-id") {
      reply("99", "{}");
      continue;
    }
    if (method == "initialize") {
      if (mode == "not-json") {
        std::cout << "hello, this is not JSON" << std::endl;
        continue;
      }
      reply(
          id,
          R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"fake","version":"0"}})");
      if (mode == "stop-reading") sleep_forever();
      if (mode == "endless-line") {
        const std::string chunk(65536, 'x');
        while (std::cout.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
        return 0;
      }
      if (mode == "flood") {
        while (
            std::cout
            << R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"flood"}})"
            << std::endl) {
        }
        return 0;
      }
      if (mode == "close-after-initialize") {
        close(STDOUT_FILENO);
        while (std::getline(std::cin, line)) {
        }
        return 0;
      }
      continue;
    }
    if (mode == "error-reply") {
      std::cout << R"({"jsonrpc":"2.0","id":)" << id
                << R"(,"error":{"code":-32000,"message":"broken on purpose"}})" << std::endl;
    } else if (method == "tools/call" && mode == "deep-reply") {
      std::cout << R"({"jsonrpc":"2.0","id":)" << id << R"(,"result":{"content":)"
                << std::string(100000, '[') << std::string(100000, ']') << "}}" << std::endl;
    } else if (method == "tools/call" && mode == "tool-error") {
      reply(id, R"({"content":[{"type":"text","text":"refused on purpose"}],"isError":true})");
    } else if (method == "tools/call") {
      reply(id, R"({"content":[{"type":"text","text":"plain text answer"}],"isError":false})");
    } else {
      reply(id, R"({"tools":[]})");
    }
  }
  if (mode == "linger") sleep_forever();
  return mode == "exit-9" ? 9 : 0;
}
