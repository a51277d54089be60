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
//   sized-initialize      answers initialize with a line of exactly FAKE_LINE_BYTES bytes
//   notify-while-read     after initialize, writes notifications without end from another
//                         thread, while it goes on reading and never answers
//   wide-tools-list       answers tools/list with one tool of 200000 properties, all required
//   deep-structured       answers tools/call with structured content of many values nested
//                         96 deep in a list (99 in the reply), about 1 MB
//   long-keys             answers tools/call with structured content of 100000 keys of about
//                         150 bytes that differ only at their end
//   many-values           answers tools/call with structured content of nothing but zeros,
//                         4 MiB of them (FAKE_LINE_BYTES bytes, when set)
//   control-text          answers tools/call with text holding terminal control sequences,
//                         and tools/list with them in a tool's name
//   bad-second-tool       answers tools/list with a good tool, then one whose name is a number
//   split-long            writes the tools/call reply as a long part, a pause, then its end
//                         and a short notification in one write
//   lines-then-split      writes 30 notifications and, in the same write, the first 2000
//                         bytes of a tools/call reply of exactly 3000; its end after a pause
//   setsid-child          starts a child that leaves the process group (setsid) and sleeps
//   discard-call          answers initialize, then reads the call in pieces, holding none of
//                         it, and answers it with a tool error
// With FAKE_SERVER_PID_FILE set it writes its process id there (with fork-child and
// setsid-child, its child's).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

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

const char kNotification[] =
    R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"hi"}})";

// A tools/call result whose structured content is `structured`.
std::string structured_result(const std::string& structured) {
  return R"({"content":[{"type":"text","text":"see structuredContent"}],"structuredContent":)" +
         structured + R"(,"isError":false})";
}

int main() {
  if (has("exit-at-start")) return 3;
  // Far more on its standard error than a pipe holds, before it reads anything.
  if (has("stderr-flood")) std::cerr << std::string(1 << 20, 'e') << std::endl;
  // A title change and a screen clear, which a terminal would carry out.
  if (has("control-stderr")) std::cerr << "log \x1b]0;owned\x07 and \x1b[2J\xc2\x9b" << std::endl;
  if (has("fork-child") || has("setsid-child")) {
    const pid_t child = fork();
    if (child == 0) {
      if (has("setsid-child")) setsid();
      sleep_forever();
    }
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
      if (has("c1-not-json")) {
        // A lone 0x9B, CSI to a terminal that takes 8-bit controls, and a C1 character.
        std::cout << "not JSON \x9b"
                     "2J and \xc2\x9d"
                  << std::endl;
        continue;
      }
      if (has("sized-initialize")) {
        const std::size_t bytes = std::strtoul(std::getenv("FAKE_LINE_BYTES"), nullptr, 10);
        const std::string head = R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"pad":")";
        const std::string tail = "\"}}";
        std::cout << head << std::string(bytes - head.size() - tail.size(), 'x') << tail
                  << std::endl;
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
      if (has("discard-call")) {
        // The notification and the call: two line feeds.
        char chunk[65536];
        int feeds = 0;
        ssize_t n;
        while (feeds < 2 && (n = read(STDIN_FILENO, chunk, sizeof chunk)) > 0) {
          for (ssize_t k = 0; k < n; ++k) feeds += chunk[k] == '\n';
        }
        reply("2", R"({"content":[{"type":"text","text":"discarded"}],"isError":true})");
        return 0;
      }
      if (has("notify-while-read")) {
        std::cin.tie(nullptr);  // the reads below must not flush what the other thread writes
        std::thread([] {
          while (std::cout << kNotification << '\n') {
          }
        }).detach();
        while (std::getline(std::cin, line)) {
        }
        sleep_forever();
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
    if (method == "tools/call" && has("server-requests")) {
      // Requests of the server's own before its reply, the second with the id of the call it
      // answers: the call succeeds only when both were answered as they should be.
      std::cout << R"({"jsonrpc":"2.0","id":"s1","method":"ping"})"
                << "\n"
                << R"({"jsonrpc":"2.0","id":)" << id << R"(,"method":"roots/list"})" << std::endl;
      std::string ping_answer, roots_answer;
      std::getline(std::cin, ping_answer);
      std::getline(std::cin, roots_answer);
      const bool right =
          ping_answer == R"({"jsonrpc":"2.0","id":"s1","result":{}})" &&
          roots_answer == R"({"jsonrpc":"2.0","id":)" + id +
                              R"(,"error":{"code":-32601,"message":"Method not found"}})";
      reply(id, right ? R"({"content":[{"type":"text","text":"answered"}],"isError":false})"
                      : R"({"content":[{"type":"text","text":"wrong answers"}],"isError":true})");
      continue;
    }
    if (method == "tools/call" && has("delay-call")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (has("error-reply")) {
      std::cout << R"({"jsonrpc":"2.0","id":)" << id
                << R"(,"error":{"code":-32000,"message":"broken on purpose"}})" << std::endl;
    } else if (method == "tools/call" && has("deep-reply")) {
      std::cout << R"({"jsonrpc":"2.0","id":)" << id << R"(,"result":{"content":)"
                << std::string(100000, '[') << std::string(100000, ']') << "}}" << std::endl;
    } else if (method == "tools/list" && has("wide-tools-list")) {
      std::string properties, required;
      for (int k = 0; k < 200000; ++k) {
        const std::string name = std::to_string(k);
        if (k > 0) {
          properties += ',';
          required += ',';
        }
        properties.append("\"p").append(name).append("\":{\"type\":\"string\"}");
        required.append("\"p").append(name).append("\"");
      }
      reply(id, R"({"tools":[{"name":"wide","inputSchema":{"type":"object","properties":{)" +
                    properties + "},\"required\":[" + required + "]}}]}");
    } else if (method == "tools/list" && has("control-text")) {
      reply(id, R"({"tools":[{"name":"t\u001b]0;owned\u0007","description":"d\u009b2J"}]})");
    } else if (method == "tools/list" && has("bad-second-tool")) {
      reply(id, R"({"tools":[{"name":"good","description":"fine"},{"name":7}]})");
    } else if (method == "tools/call" && has("deep-structured")) {
      std::string values;
      // 96 deep inside the reply's object, its result and the list: 99 in all.
      const std::string one = std::string(96, '[') + "0" + std::string(96, ']');
      while (values.size() < (1u << 20)) {
        if (!values.empty()) values += ',';
        values += one;
      }
      reply(id, structured_result("[" + values + "]"));
    } else if (method == "tools/call" && has("many-values")) {
      // An array of FAKE_UNIT (default 0) again and again, FAKE_LINE_BYTES long.
      const char* bytes = std::getenv("FAKE_LINE_BYTES");
      const std::size_t length = bytes != nullptr ? std::strtoul(bytes, nullptr, 10) : 4u << 20;
      const std::string unit = std::getenv("FAKE_UNIT") != nullptr ? std::getenv("FAKE_UNIT") : "0";
      std::string values = unit;
      values.reserve(length + unit.size() + 1);
      while (values.size() + unit.size() + 1 <= length) (values += ',') += unit;
      reply(id, structured_result("[" + values + "]"));
    } else if (method == "tools/call" && has("long-keys")) {
      std::string members;
      const std::string prefix(150, 'k');
      for (int k = 0; k < 100000; ++k) {
        if (k > 0) members += ',';
        members.append("\"").append(prefix).append(std::to_string(k)).append("\":");
        members.append(std::to_string(k));
      }
      reply(id, structured_result("{" + members + "}"));
    } else if (method == "tools/call" && has("control-text")) {
      reply(
          id,
          R"({"content":[{"type":"text","text":"a\u001b]0;owned\u0007b\u001b[2Jc\rd\u007fe\u009bf\tg"}],"isError":false})");
    } else if (method == "tools/call" && has("split-long")) {
      const std::string line = R"({"jsonrpc":"2.0","id":)" + id +
                               R"(,"result":{"content":[{"type":"text","text":")" +
                               std::string(100000, 'y') + R"("}],"isError":false}})";
      std::cout << line.substr(0, line.size() - 10) << std::flush;
      usleep(100000);
      std::cout << line.substr(line.size() - 10) << "\n" << kNotification << std::endl;
    } else if (method == "tools/call" && has("lines-then-split")) {
      const std::string head =
          R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[{"type":"text","text":")";
      const std::string tail = R"("}],"isError":false}})";
      const std::string line = head + std::string(3000 - head.size() - tail.size(), 'z') + tail;
      std::string lines;
      for (int k = 0; k < 30; ++k) (lines += kNotification) += '\n';
      std::cout << lines << line.substr(0, 2000) << std::flush;
      usleep(100000);
      std::cout << line.substr(2000) << std::endl;
    } else if (method == "tools/call" && has("twice-is-error")) {
      // The same key twice: the later value counts, as in every JSON reader that keeps one.
      reply(id, R"({"content":[{"type":"text","text":"twice"}],"isError":false,"isError":true})");
    } else if (method == "tools/call" && has("tool-error")) {
      reply(id, R"({"content":[{"type":"text","text":"refused on purpose"}],"isError":true})");
    } else if (method == "tools/call") {
      reply(id, R"({"content":[{"type":"text","text":"plain text answer"}],"isError":false})");
    } else {
      reply(id, R"({"tools":[]})");
    }
  }
  if (has("notify-at-exit")) {
    // A last notification once the input has ended, after mcp-call has had time to stop
    // reading if it were going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::cout << kNotification << std::endl;
  }
  if (has("linger")) sleep_forever();
  return has("exit-9") ? 9 : 0;
}
