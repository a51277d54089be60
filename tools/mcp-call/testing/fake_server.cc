// A misbehaving MCP server for the host tool's tests. FAKE_SERVER_MODE chooses how it fails, in
// one or more of these words joined by "+" (tool-error+exit-9):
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
//   no-id                 answers initialize without an id
//   split                 writes each reply in two parts a moment apart, a notification behind it
//   long-initialize       answers initialize with a line of 1 MiB
// With FAKE_SERVER_PID_FILE set it writes its process id there (with fork-child, its child's).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "frame/field_lookup.h"

namespace {

// Whether FAKE_SERVER_MODE holds `word`.
bool has(std::string_view word) {
  const char* env = std::getenv("FAKE_SERVER_MODE");
  std::string_view mode = env != nullptr ? env : "";
  while (!mode.empty()) {
    const std::size_t plus = mode.find('+');
    if (mode.substr(0, plus) == word) return true;
    if (plus == std::string_view::npos) break;
    mode.remove_prefix(plus + 1);
  }
  return false;
}

void reply(const std::string& id, const std::string& result) {
  const std::string line = R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}";
  if (!has("split")) {
    std::cout << line << std::endl;
    return;
  }
  // The host's reads then end inside the reply, and the read that completes it carries more.
  std::cout << line.substr(0, line.size() / 2) << std::flush;
  usleep(50000);
  std::cout
      << line.substr(line.size() / 2) << "\n"
      << R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"after"}})"
      << std::endl;
}

}  // namespace

void write_pid_file(pid_t pid) {
  if (const char* path = std::getenv("FAKE_SERVER_PID_FILE")) std::ofstream(path) << pid << "\n";
}

[[noreturn]] void sleep_forever() {
  while (true) pause();
}

int main() {
  if (has("exit-at-start")) return 3;
  if (has("fork-child")) {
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
    if (has("silent")) continue;
    if (has("chatty"))
      std::cout
          << R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"hi"}})"
          << std::endl;
    if (has("wrong-id")) {
      reply("99", "{}");
      continue;
    }
    if (method == "initialize") {
      if (has("no-id")) {
        std::cout << R"({"jsonrpc":"2.0","result":{}})" << std::endl;
        continue;
      }
      if (has("long-initialize")) {
        reply(id, R"({"pad":")" + std::string(1 << 20, 'x') + R"("})");
        continue;
      }
      if (has("not-json")) {
        std::cout << "hello, this is not JSON" << std::endl;
        continue;
      }
      reply(
          id,
          R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"fake","version":"0"}})");
      if (has("stop-reading")) sleep_forever();
      if (has("endless-line")) {
        const std::string chunk(65536, 'x');
        while (std::cout.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
        return 0;
      }
      if (has("flood")) {
        while (
            std::cout
            << R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"flood"}})"
            << std::endl) {
        }
        return 0;
      }
      if (has("close-after-initialize")) {
        close(STDOUT_FILENO);
        while (std::getline(std::cin, line)) {
        }
        return 0;
      }
      continue;
    }
    if (has("error-reply")) {
      std::cout << R"({"jsonrpc":"2.0","id":)" << id
                << R"(,"error":{"code":-32000,"message":"broken on purpose"}})" << std::endl;
    } else if (method == "tools/call" && has("deep-reply")) {
      std::cout << R"({"jsonrpc":"2.0","id":)" << id << R"(,"result":{"content":)"
                << std::string(100000, '[') << std::string(100000, ']') << "}}" << std::endl;
    } else if (method == "tools/call" && has("tool-error")) {
      reply(id, R"({"content":[{"type":"text","text":"refused on purpose"}],"isError":true})");
    } else if (method == "tools/call") {
      reply(id, R"({"content":[{"type":"text","text":"plain text answer"}],"isError":false})");
    } else {
      reply(id, R"({"tools":[]})");
    }
  }
  if (has("linger")) sleep_forever();
  return has("exit-9") ? 9 : 0;
}
