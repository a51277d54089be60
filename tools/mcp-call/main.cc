// mcp-call: plays the host for one tool call. It starts a server program, performs the MCP
// handshake, sends one `tools/call` (or `tools/list`) built from the command line, prints the
// answer readably and ends.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "call_arguments.h"
#include "frame/reply.h"
#include "frame/utf8_text.h"
#include "reply_parser.h"
#include "server_process.h"

namespace {

using json = nlohmann::ordered_json;
using mcp_call::Clock;

// Exit statuses, one per way a call can end.
enum ExitStatus {
  kSuccess = 0,
  kToolError = 1,     // the tool answered with isError true
  kUsageError = 2,    // bad command line or unreadable argument file
  kErrorReply = 3,    // the server answered with a JSON-RPC error
  kServerEnded = 4,   // the server exited or closed its output early, or failed on exit
  kTimedOut = 5,      // no reply within the time limit
  kCannotStart = 6,   // the server program could not be started
  kBadReply = 7,      // a reply that is not a JSON-RPC response to the request, or too deep
  kOutputFailed = 8,  // the answer could not be written to standard output
  kOutOfMemory = 9,   // mcp-call itself ran out of memory
};

// The longest reply line taken by default: far above the longest reply either server writes.
constexpr std::size_t kDefaultMostReplyBytes = std::size_t{64} << 20;

constexpr char kUsage[] =
    "usage: mcp-call [OPTIONS] SERVER --list\n"
    "       mcp-call [OPTIONS] SERVER TOOL [KEY=VALUE | KEY:=JSON ...]\n"
    "\n"
    "Starts SERVER (an MCP server over stdio, in a process group of its own), initializes it,\n"
    "lists its tools or calls TOOL, prints the answer and ends the server.\n"
    "\n"
    "KEY=VALUE: an integer (an optional minus and 1 to 19 digits, no leading zero) is sent as a\n"
    "number; @FILE as the file's text (@- reads standard input); anything else, 007 and numbers\n"
    "of 20 digits or more included, as a string. KEY:=JSON sends JSON as written: arrays,\n"
    "objects, true, false, null, numbers of any size (days:=18446744073709551617). A dotted KEY\n"
    "builds nested objects: _quillfen.selection=@part.md.\n"
    "\n"
    "  --timeout SECONDS      how long each exchange with the server may take, sending the\n"
    "                         request, reading its whole reply and parsing it (default 10)\n"
    "  --max-reply-bytes N    the longest reply line taken (default 67108864, 64 MiB)\n"
    "  --raw                  print the reply lines as the server wrote them\n"
    "\n"
    "exit status: 0 success, 1 tool error, 2 usage error or unreadable argument file, 3 error\n"
    "reply, 4 server ended early or failed on exit (also after a tool error), 5 no complete\n"
    "reply in time (or the request not taken in time), 6 server could not be started, 7 reply\n"
    "not understood or longer than --max-reply-bytes, 8 the answer could not be written to\n"
    "standard output (whatever the reply was), 9 mcp-call ran out of memory; on SIGINT, SIGTERM\n"
    "or SIGHUP the server's group is ended and mcp-call ends by the same signal (status 130,\n"
    "143 or 129 in a shell)\n";

struct Options {
  std::chrono::milliseconds timeout{10000};
  std::size_t most_reply_bytes = kDefaultMostReplyBytes;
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

// Parses the command line into `options`. Returns nullopt to go on, or the exit status.
std::optional<int> parse_command_line(const std::vector<std::string>& args, Options& options) {
  const std::size_t argc = args.size();
  std::size_t i = 0;
  for (; i < argc; ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << std::flush;
      return std::cout ? kSuccess : kOutputFailed;
    }
    if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--timeout") {
      if (i + 1 >= argc) return usage_error("--timeout needs a number of seconds");
      const std::string& text = args[++i];
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
        return usage_error("bad --timeout: " + text);
      }
      options.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    } else if (arg == "--max-reply-bytes") {
      if (i + 1 >= argc) return usage_error("--max-reply-bytes needs a number of bytes");
      const std::string_view text = args[++i];
      std::size_t bytes = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
      if (error != std::errc() || end != text.data() + text.size() || bytes == 0)
        return usage_error("bad --max-reply-bytes: " + std::string(text));
      options.most_reply_bytes = bytes;
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + arg);
    } else {
      break;
    }
  }
  if (i >= argc) return usage_error("no server given");
  options.server = args[i++];
  if (i >= argc) return usage_error("give --list or a tool name");
  const std::string& what = args[i++];
  if (what == "--list") {
    options.list = true;
    if (i < argc) return usage_error("--list takes no arguments");
  } else {
    if (!frame::is_valid_utf8(what)) return usage_error("the tool name is not UTF-8 text");
    options.tool = what;
    options.pairs.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  }
  return std::nullopt;
}

// Why the answer could not be written to standard output, as errno said when the stream failed;
// 0 while nothing failed. Taken at once, since ending the server makes calls that change errno.
int answer_error = 0;

// Hands what was printed to the system and notes why, if the stream has failed.
void flush_answer() {
  std::cout.flush();
  if (!std::cout && answer_error == 0) answer_error = errno != 0 ? errno : EIO;
}

std::string seconds_text(std::chrono::milliseconds duration) {
  std::ostringstream text;
  text << duration.count() / 1000.0 << " s";
  return text.str();
}

class Session {
 public:
  explicit Session(const Options& options) : options_(options) {}

  // Sends `request` and waits for the reply carrying `id`, the whole exchange within the time
  // limit. Returns nullopt with `reply` set, or the exit status after saying why on stderr.
  std::optional<int> exchange(const std::string& request, int id, const std::string& what,
                              json& reply) {
    const Clock::time_point deadline = Clock::now() + options_.timeout;
    switch (server_.send(request, deadline)) {
      case mcp_call::ServerProcess::Outcome::kDone:
      case mcp_call::ServerProcess::Outcome::kTooLong:  // only receive gives it
        break;
      case mcp_call::ServerProcess::Outcome::kClosed:
        return ended_early(what);
      case mcp_call::ServerProcess::Outcome::kTimedOut:
        return timed_out("the server did not take " + what + " within " +
                         seconds_text(options_.timeout));
    }
    while (true) {
      std::string line;
      switch (server_.receive(line, deadline, options_.most_reply_bytes)) {
        case mcp_call::ServerProcess::Outcome::kTimedOut:
          return timed_out("no complete reply to " + what + " within " +
                           seconds_text(options_.timeout));
        case mcp_call::ServerProcess::Outcome::kClosed:
          return ended_early(what);
        case mcp_call::ServerProcess::Outcome::kTooLong:
          return bad_reply(what, "longer than " + std::to_string(options_.most_reply_bytes) +
                                     " bytes (--max-reply-bytes)");
        case mcp_call::ServerProcess::Outcome::kDone:
          break;
      }
      switch (mcp_call::parse_reply(line, deadline, reply)) {
        case mcp_call::ParseOutcome::kParsed:
          break;
        case mcp_call::ParseOutcome::kTimedOut:
          return timed_out("the reply to " + what + " was not parsed within " +
                           seconds_text(options_.timeout));
        case mcp_call::ParseOutcome::kTooDeep:
          return bad_reply(
              what, "nested more than " + std::to_string(mcp_call::kMostReplyDepth) + " deep");
        case mcp_call::ParseOutcome::kNotJson:
          return bad_reply(what, "not a JSON object: " + line.substr(0, 200));
      }
      if (!reply.is_object()) return bad_reply(what, "not a JSON object: " + line.substr(0, 200));
      if (!reply.contains("id") && reply.contains("method")) continue;  // a notification
      if (options_.raw) {
        std::cout << line << "\n";
        flush_answer();
      }
      if (!reply.contains("id"))
        return bad_reply(what, "a reply without an id: " + line.substr(0, 200));
      if (reply["id"] != json(id))
        return bad_reply(what, "reply for another id: " + line.substr(0, 200));
      if (reply.contains("error")) {
        const json& error = reply["error"];
        const json code = error.is_object() ? error.value("code", json(0)) : json(0);
        const json message = error.is_object() ? error.value("message", json("")) : json("");
        std::cerr << "mcp-call: " << what << " got an error reply " << code.dump() << ": "
                  << (message.is_string() ? message.get<std::string>() : message.dump()) << "\n";
        return kErrorReply;
      }
      if (!reply.contains("result") || !reply["result"].is_object())
        return bad_reply(what, "no result object: " + line.substr(0, 200));
      return std::nullopt;
    }
  }

  std::optional<std::string> start() { return server_.start(options_.server); }

  // Ends the server, giving it the time limit to exit once its input is closed; a server that
  // fails on the way out, or has to be killed, is reported too.
  int finish(int status) {
    const mcp_call::ServerProcess::Ending ending = server_.finish(Clock::now() + options_.timeout);
    if (ending.killed_at_deadline) {
      std::cerr << "mcp-call: the server did not exit within " << seconds_text(options_.timeout)
                << " of its input closing; mcp-call ended it\n";
      return status == kSuccess || status == kToolError ? kServerEnded : status;
    }
    if ((status == kSuccess || status == kToolError) && ending.status != 0) {
      std::cerr << "mcp-call: the server exited with status " << ending.status
                << " after answering\n";
      return kServerEnded;
    }
    return status;
  }

 private:
  int ended_early(const std::string& what) {
    const mcp_call::ServerProcess::Ending ending = server_.finish(Clock::now() + options_.timeout);
    std::cerr << "mcp-call: the server ended before replying to " << what << " (exit status "
              << ending.status
              << (ending.killed_at_deadline ? ", ended by mcp-call after closing its input" : "")
              << ")\n";
    return kServerEnded;
  }

  int timed_out(const std::string& why) {
    server_.finish(Clock::now());
    std::cerr << "mcp-call: " << why << "; mcp-call ended the server\n";
    return kTimedOut;
  }

  int bad_reply(const std::string& what, const std::string& why) {
    std::cerr << "mcp-call: cannot understand the reply to " << what << ": " << why << "\n";
    return kBadReply;
  }

  const Options& options_;
  mcp_call::ServerProcess server_;
};

void print_tools(const json& result) {
  const json tools = result.value("tools", json::array());
  for (const json& tool : tools) {
    std::cout << tool.value("name", std::string("?")) << "\n";
    if (tool.contains("description"))
      std::cout << "    " << tool.value("description", std::string()) << "\n";
    const json schema = tool.value("inputSchema", json::object());
    const json required = schema.value("required", json::array());
    std::string arguments;
    const json properties = schema.value("properties", json::object());
    for (const auto& [name, property] : properties.items()) {
      if (!arguments.empty()) arguments += ", ";
      arguments += name + " (" + property.value("type", std::string("any"));
      for (const char* limit : {"minimum", "maximum", "maxLength"}) {
        if (property.contains(limit))
          arguments += std::string(", ") + limit + " " + property[limit].dump();
      }
      if (std::find(required.begin(), required.end(), name) != required.end())
        arguments += ", required";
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
    if (item.value("type", std::string()) == "text")
      texts += item.value("text", std::string()) + "\n";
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

// Whatever was meant for standard output and could not be written outranks every other status:
// the user saw nothing, which must pass neither for success nor for the server's answer (with
// --raw, an error reply's line is the answer too).
int check_output(int status) {
  flush_answer();
  if (answer_error == 0) return status;
  std::cerr << "mcp-call: cannot write the answer to standard output: "
            << std::strerror(answer_error) << "\n";
  return kOutputFailed;
}

int run(const Options& options) {
  mcp_call::Arguments arguments{"{}", {}};
  if (!options.list) {
    if (const auto refused =
            mcp_call::build_arguments(options.pairs, mcp_call::read_file_or_stdin, arguments)) {
      // A pair the user got wrong shows the usage; a file that cannot be read needs only why.
      if (refused->unreadable_file) {
        std::cerr << "mcp-call: " << refused->message << "\n";
        return kUsageError;
      }
      return usage_error(refused->message);
    }
    for (const std::string& warning : arguments.warnings)
      std::cerr << "mcp-call: warning: " << warning << "\n";
  }

  Session session(options);
  if (const auto error = session.start()) {
    std::cerr << "mcp-call: cannot start " << options.server << ": " << *error << "\n";
    return kCannotStart;
  }

  json reply;
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"mcp-call","version":"1.0.0"}}})";
  if (const auto failed = session.exchange(initialize, 1, "initialize", reply))
    return session.finish(*failed);
  const json version = reply["result"].value("protocolVersion", json(""));
  if (version != json("2025-11-25")) {
    std::cerr << "mcp-call: note: the server speaks protocol version " << version.dump() << "\n";
  }
  const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

  int status = kSuccess;
  if (options.list) {
    const std::string request = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
    if (const auto failed =
            session.exchange(initialized + "\n" + request, 2, "tools/list", reply)) {
      return session.finish(*failed);
    }
    if (!options.raw) print_tools(reply["result"]);
    flush_answer();
  } else {
    // Put together in one string whose room is taken once, and the arguments dropped as soon as
    // they are in it: an argument file's text is then held at most twice at any moment.
    const std::string head = initialized +
                             "\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":)" +
                             frame::json_quote(options.tool) + R"(,"arguments":)";
    std::string request;
    request.reserve(head.size() + arguments.json.size() + 2);
    request.append(head).append(arguments.json).append("}}");
    arguments.json = std::string();
    if (const auto failed = session.exchange(request, 2, "tools/call " + options.tool, reply)) {
      return session.finish(*failed);
    }
    status = print_tool_result(reply["result"], options.raw);
    flush_answer();
  }
  return session.finish(status);
}

}  // namespace

int main(int argc, char** argv) {
  mcp_call::prepare_standard_streams();
  const std::vector<std::string> arguments = mcp_call::command_line_arguments(argc, argv);
  Options options;
  if (const std::optional<int> status = parse_command_line(arguments, options)) return *status;
  // The server is ended on the way out of run(), by its process's destructor, before either
  // message is written.
  try {
    return check_output(run(options));
  } catch (const json::exception& error) {
    // A reply of the wrong shape (a text that is a number, say).
    std::cerr << "mcp-call: cannot understand a reply: " << error.what() << "\n";
    return kBadReply;
  } catch (const std::bad_alloc&) {
    std::cerr << "mcp-call: out of memory\n";
    return kOutOfMemory;
  }
}
