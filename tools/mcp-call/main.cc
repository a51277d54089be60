// mcp-call: plays the host for one tool call. It starts a server program, performs the MCP
// handshake, sends one `tools/call` (or `tools/list`) built from the command line, prints the
// answer readably and ends.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "call_arguments.h"
#include "reply.h"
#include "server_process.h"

namespace {

using json = nlohmann::ordered_json;

// Exit statuses, one per way a call can end.
enum ExitStatus {
  kSuccess = 0,
  kToolError = 1,       // the tool answered with isError true
  kUsageError = 2,      // bad command line or unreadable argument file
  kErrorReply = 3,      // the server answered with a JSON-RPC error
  kServerEnded = 4,     // the server exited or closed its output early, or failed on exit
  kTimedOut = 5,        // no reply within the time limit
  kCannotStart = 6,     // the server program could not be started
  kBadReply = 7,        // a reply that is not a JSON-RPC response to the request
};

constexpr char kUsage[] =
    "usage: mcp-call [--timeout SECONDS] [--raw] SERVER --list\n"
    "       mcp-call [--timeout SECONDS] [--raw] SERVER TOOL [KEY=VALUE ...]\n"
    "\n"
    "Starts SERVER (an MCP server over stdio), initializes it, lists its tools or calls TOOL, and\n"
    "prints the answer. VALUE is an integer (sent as a number), @FILE (the file's text; @- reads\n"
    "standard input) or any other text (sent as a string). A dotted KEY builds nested objects:\n"
    "_quillfen.selection=@part.md.\n"
    "\n"
    "  --timeout SECONDS  how long to wait for each reply (default 10)\n"
    "  --raw              print the reply lines as the server wrote them\n"
    "\n"
    "exit status: 0 success, 1 tool error, 2 usage error, 3 error reply, 4 server ended early,\n"
    "5 no reply in time, 6 server could not be started, 7 reply not understood\n";

struct Options {
  std::chrono::milliseconds timeout{10000};
  bool raw = false;
  std::string server;
  bool list = false;
  std::string tool;
  std::vector<std::string> pairs;
};

int usage_error(const std::string& message) {
  std::cerr << "mcp-call: " << message << "\n\n" << kUsage;
  return kUsageError;
}

// Parses the command line into `options`; returns -1 on success, otherwise the exit status.
int parse_command_line(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kSuccess;
    }
    if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--timeout") {
      if (i + 1 >= argc) return usage_error("--timeout needs a number of seconds");
      char* end = nullptr;
      const double seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(seconds > 0) || seconds > 86400) {
        return usage_error(std::string("bad --timeout: ") + argv[i]);
      }
      options.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + arg);
    } else {
      break;
    }
  }
  if (i >= argc) return usage_error("no server given");
  options.server = argv[i++];
  if (i >= argc) return usage_error("give --list or a tool name");
  const std::string what = argv[i++];
  if (what == "--list") {
    options.list = true;
    if (i < argc) return usage_error("--list takes no arguments");
  } else {
    options.tool = what;
    options.pairs.assign(argv + i, argv + argc);
  }
  return -1;
}

class Session {
 public:
  explicit Session(const Options& options) : options_(options) {}

  // Sends `request` and waits for the reply carrying `id`; on failure prints why and returns
  // false with `status_` set.
  bool exchange(const std::string& request, int id, const std::string& what, json& reply) {
    if (!server_.send(request)) return ended_early(what);
    while (true) {
      std::string line;
      switch (server_.receive(line, options_.timeout)) {
        case mcp_call::ServerProcess::ReadStatus::kTimedOut:
          std::cerr << "mcp-call: no reply to " << what << " within " << options_.timeout.count() / 1000.0
                    << " s\n";
          server_.finish(std::chrono::milliseconds(0));
          status_ = kTimedOut;
          return false;
        case mcp_call::ServerProcess::ReadStatus::kClosed:
          return ended_early(what);
        case mcp_call::ServerProcess::ReadStatus::kLine:
          break;
      }
      reply = json::parse(line, nullptr, false);
      if (reply.is_discarded() || !reply.is_object()) return bad_reply(what, "not a JSON object: " + line);
      if (!reply.contains("id") && reply.contains("method")) continue;  // a notification
      if (options_.raw) std::cout << line << "\n";
      if (reply.value("id", json()) != json(id)) return bad_reply(what, "reply for another id: " + line);
      if (reply.contains("error")) {
        const json& error = reply["error"];
        std::cerr << "mcp-call: " << what << " got an error reply " << error.value("code", 0) << ": "
                  << error.value("message", std::string()) << "\n";
        status_ = kErrorReply;
        return false;
      }
      if (!reply.contains("result") || !reply["result"].is_object()) return bad_reply(what, "no result object: " + line);
      return true;
    }
  }

  std::string start() { return server_.start(options_.server); }

  // Ends the server; a server that fails on the way out is reported too.
  int finish(int status) {
    const int exit_status = server_.finish(options_.timeout);
    if (status == kSuccess && exit_status != 0) {
      std::cerr << "mcp-call: the server exited with status " << exit_status << " after answering\n";
      return kServerEnded;
    }
    return status;
  }

  int status() const { return status_; }

 private:
  bool ended_early(const std::string& what) {
    const int exit_status = server_.finish(options_.timeout);
    std::cerr << "mcp-call: the server ended before replying to " << what << " (exit status " << exit_status
              << ")\n";
    status_ = kServerEnded;
    return false;
  }

  bool bad_reply(const std::string& what, const std::string& why) {
    std::cerr << "mcp-call: cannot understand the reply to " << what << ": " << why << "\n";
    status_ = kBadReply;
    return false;
  }

  const Options& options_;
  mcp_call::ServerProcess server_;
  int status_ = kSuccess;
};

void print_tools(const json& result) {
  const json tools = result.value("tools", json::array());
  for (const json& tool : tools) {
    std::cout << tool.value("name", std::string("?")) << "\n";
    if (tool.contains("description")) std::cout << "    " << tool.value("description", std::string()) << "\n";
    const json schema = tool.value("inputSchema", json::object());
    const json required = schema.value("required", json::array());
    std::string arguments;
    const json properties = schema.value("properties", json::object());
    for (const auto& [name, property] : properties.items()) {
      if (!arguments.empty()) arguments += ", ";
      arguments += name + " (" + property.value("type", std::string("any"));
      for (const char* limit : {"minimum", "maximum", "maxLength"}) {
        if (property.contains(limit)) arguments += std::string(", ") + limit + " " + property[limit].dump();
      }
      if (std::find(required.begin(), required.end(), name) != required.end()) arguments += ", required";
      arguments += ")";
    }
    if (!arguments.empty()) std::cout << "    arguments: " << arguments << "\n";
  }
}

// Prints a tool result; returns kToolError for an isError result.
int print_tool_result(const json& result, bool raw) {
  std::string texts;
  const json content = result.value("content", json::array());
  for (const json& item : content) {
    if (item.value("type", std::string()) == "text") texts += item.value("text", std::string()) + "\n";
  }
  if (result.value("isError", false)) {
    std::cerr << "mcp-call: the tool reported an error: " << texts;
    return kToolError;
  }
  if (raw) return kSuccess;
  if (result.contains("structuredContent")) {
    std::cout << result["structuredContent"].dump(2, ' ', false) << "\n";
  } else {
    std::cout << texts;
  }
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parse_command_line(argc, argv, options); status >= 0) return status;

  std::string arguments = "{}";
  if (!options.list) {
    const mcp_call::ArgumentsResult built = mcp_call::build_arguments(options.pairs, mcp_call::read_file_or_stdin);
    if (!built.error.empty()) return usage_error(built.error);
    arguments = built.json;
  }

  Session session(options);
  if (const std::string error = session.start(); !error.empty()) {
    std::cerr << "mcp-call: cannot start " << options.server << ": " << error << "\n";
    return kCannotStart;
  }

  json reply;
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"mcp-call","version":"1.0.0"}}})";
  if (!session.exchange(initialize, 1, "initialize", reply)) return session.finish(session.status());
  const std::string version = reply["result"].value("protocolVersion", std::string());
  if (version != "2025-11-25") {
    std::cerr << "mcp-call: note: the server speaks protocol version " << version << "\n";
  }
  const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

  int status = kSuccess;
  if (options.list) {
    const std::string request = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
    if (!session.exchange(initialized + "\n" + request, 2, "tools/list", reply)) return session.finish(session.status());
    if (!options.raw) print_tools(reply["result"]);
  } else {
    const std::string request = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":)" +
                                frame::json_quote(options.tool) + R"(,"arguments":)" + arguments + "}}";
    if (!session.exchange(initialized + "\n" + request, 2, "tools/call " + options.tool, reply)) {
      return session.finish(session.status());
    }
    status = print_tool_result(reply["result"], options.raw);
  }
  return session.finish(status);
}
