// mcp-call: plays the host for one tool call. It starts a server program, performs the MCP
// handshake, sends one `tools/call` (or `tools/list`) built from the command line, prints the
// answer readably and ends.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "answer.h"
#include "call_arguments.h"
#include "frame/release_version.h"
#include "frame/server_texts.h"
#include "frame/tool_results.h"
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
    "                         request, reading its whole reply, parsing and printing it\n"
    "                         (default 10, at least 0.001)\n"
    "  --max-reply-bytes N    the longest reply line taken (default 67108864, 64 MiB)\n"
    "  --raw                  print the reply lines as the server wrote them\n"
    "\n"
    "exit status: 0 success, 1 tool error, 2 usage error or unreadable argument file, 3 error\n"
    "reply, 4 server ended early or failed on exit (also after a tool error), 5 no complete\n"
    "reply in time (or the request not taken in time), 6 server could not be started, 7 reply\n"
    "not understood or longer than --max-reply-bytes, 8 the answer could not be written to\n"
    "standard output (whatever the reply was), 9 mcp-call ran out of memory; on SIGINT, SIGTERM\n"
    "or SIGHUP the server's group is ended and mcp-call ends by the same signal (status 130,\n"
    "143 or 129 in a shell). On a terminal, the control characters of the server's text are\n"
    "shown escaped (\\x1b, \\u009b); --raw writes its lines as they came.\n";

struct Options {
  std::chrono::milliseconds timeout{10000};
  std::size_t most_reply_bytes = kDefaultMostReplyBytes;
  bool raw = false;
  std::string server;
  bool list = false;
  std::string tool;
  std::vector<std::string> pairs;
};

// mcp-call's standard output, where the answer goes, and its standard error, where everything
// else does.
mcp_call::Printer out(1);
mcp_call::Printer err(2);

// How long a message may wait for standard error to take it: a caller that reads mcp-call's
// standard output to its end before its standard error must not keep mcp-call waiting there.
constexpr auto kMessageWait = std::chrono::milliseconds(200);

// Says `message` on standard error, after "mcp-call: ", with the parts from the server shown as
// `Printer::server` shows them: `parts` alternate mcp-call's own text and the server's.
void say(std::initializer_list<std::pair<std::string_view, std::string_view>> parts) {
  err.own("mcp-call: ");
  for (const auto& [own, server] : parts) {
    err.own(own);
    err.server(server);
  }
  err.own("\n");
  err.flush_within(kMessageWait);
}

void say(std::string_view message) { say({{message, ""}}); }

int usage_error(const std::string& message) {
  err.own("mcp-call: " + message + "\n\n" + kUsage);
  err.flush();
  return kUsageError;
}

// Parses the command line into `options`. Returns nullopt to go on, or the exit status.
std::optional<int> parse_command_line(const std::vector<std::string>& args, Options& options) {
  const std::size_t argc = args.size();
  std::size_t i = 0;
  for (; i < argc; ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out.own(kUsage);
      return out.flush() ? kSuccess : kOutputFailed;
    }
    if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--timeout") {
      if (i + 1 >= argc) return usage_error("--timeout needs a number of seconds");
      const std::string& text = args[++i];
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      // Below a millisecond the limit could not be kept, nor said.
      if (end == text.c_str() || *end != '\0' || !(seconds >= 0.001) || seconds > 86400) {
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

std::string seconds_text(std::chrono::milliseconds duration) {
  std::ostringstream text;
  text << duration.count() / 1000.0 << " s";
  return text.str();
}

class Session {
 public:
  explicit Session(const Options& options) : options_(options) {}

  // Sends `request` and waits for the reply carrying `id`, the whole exchange within the time
  // limit, whose end is kept for printing the answer. Returns nullopt with `reply` set, or the
  // exit status after saying why on stderr.
  std::optional<int> exchange(const std::string& request, int id, const std::string& what,
                              json& reply) {
    deadline_ = Clock::now() + options_.timeout;
    if (const std::optional<int> failed = send(request, what)) return failed;
    while (true) {
      relay_errors(false);
      std::string line;
      switch (server_.receive(line, deadline_, options_.most_reply_bytes)) {
        case mcp_call::ServerProcess::Outcome::kTimedOut:
          return timed_out("no complete reply to " + what + " within " +
                           seconds_text(options_.timeout));
        case mcp_call::ServerProcess::Outcome::kClosed:
          return ended_early(what);
        case mcp_call::ServerProcess::Outcome::kTooLong:
          return too_long(what);
        case mcp_call::ServerProcess::Outcome::kDone:
          break;
      }
      switch (mcp_call::parse_reply(line, deadline_, reply)) {
        case mcp_call::ParseOutcome::kParsed:
          break;
        case mcp_call::ParseOutcome::kTimedOut:
          return timed_out("the reply to " + what + " was not parsed within " +
                           seconds_text(options_.timeout));
        case mcp_call::ParseOutcome::kTooDeep:
          return bad_reply(
              what, "nested more than " + std::to_string(mcp_call::kMostReplyDepth) + " deep");
        case mcp_call::ParseOutcome::kNotJson:
          return bad_reply(what, "not a JSON object: ", line.substr(0, 200));
      }
      if (!reply.is_object()) return bad_reply(what, "not a JSON object: ", line.substr(0, 200));
      if (reply.contains("method")) {
        // A notification, or a request of the server's own: either side may send ping, and a
        // server may ask for roots, sampling or elicitation before it answers. Ping gets its
        // empty result, anything else "method not found", and the exchange goes on.
        if (!reply.contains("id")) continue;
        const std::string answer =
            R"({"jsonrpc":"2.0","id":)" + reply["id"].dump() +
            (reply["method"] == "ping"
                 ? R"(,"result":{}})"
                 : R"(,"error":{"code":-32601,"message":"Method not found"}})");
        if (const std::optional<int> failed = send(answer, what)) return failed;
        continue;
      }
      if (options_.raw) {
        out.own(line);
        out.own("\n");
        out.flush();
      }
      if (!reply.contains("id"))
        return bad_reply(what, "a reply without an id: ", line.substr(0, 200));
      if (reply["id"] != json(id))
        return bad_reply(what, "reply for another id: ", line.substr(0, 200));
      if (reply.contains("error")) {
        const json& error = reply["error"];
        const json code = error.is_object() ? error.value("code", json(0)) : json(0);
        const json message = error.is_object() ? error.value("message", json("")) : json("");
        say({{what + " got an error reply ", ""},
             {"", code.dump()},
             {": ", message.is_string() ? message.get<std::string>() : message.dump()}});
        return kErrorReply;
      }
      if (!reply.contains("result") || !reply["result"].is_object())
        return bad_reply(what, "no result object: ", line.substr(0, 200));
      return std::nullopt;
    }
  }

  std::optional<std::string> start() { return server_.start(options_.server); }

  // The end of the last exchange's time, which printing its answer is held to as well.
  Clock::time_point deadline() const { return deadline_; }

  // Ends the server, giving it the time limit to exit once its input is closed; a server that
  // fails on the way out, or has to be killed, is reported too.
  int finish(int status) {
    const bool answered = status == kSuccess || status == kToolError;
    const mcp_call::ServerProcess::Ending ending = server_.finish(
        Clock::now() + options_.timeout, answered ? mcp_call::ServerProcess::Output::kDrain
                                                  : mcp_call::ServerProcess::Output::kClose);
    relay_errors(true);
    if (ending.killed_at_deadline) {
      say("the server did not exit within " + seconds_text(options_.timeout) +
          " of its input closing; mcp-call ended it");
      return status == kSuccess || status == kToolError ? kServerEnded : status;
    }
    if ((status == kSuccess || status == kToolError) && ending.status != 0) {
      say("the server exited with status " + std::to_string(ending.status) + " after answering");
      return kServerEnded;
    }
    return status;
  }

  // Ends the server at once, for a failure of mcp-call's own.
  void end_server() { server_.finish(Clock::now()); }

  // Passes on what the server has written to its standard error (whole lines, or all of it
  // with `all`), shown as the server's text is, and says how much was left out beyond the
  // bound kept between two looks.
  void relay_errors(bool all) {
    std::size_t dropped = 0;
    const std::string errors = server_.take_errors(all, dropped);
    if (!errors.empty()) {
      err.server(errors);
      err.flush_within(kMessageWait);
    }
    if (dropped > 0) {
      say("left out " + std::to_string(dropped) + " bytes of the server's standard error");
    }
  }

 private:
  // Sends `line` to the server within the exchange's time. Returns nullopt, or the exit status
  // after saying why on stderr.
  std::optional<int> send(const std::string& line, const std::string& what) {
    switch (server_.send(line, deadline_, options_.most_reply_bytes)) {
      case mcp_call::ServerProcess::Outcome::kDone:
        return std::nullopt;
      case mcp_call::ServerProcess::Outcome::kTooLong:
        return too_long(what);
      case mcp_call::ServerProcess::Outcome::kClosed:
        return ended_early(what);
      case mcp_call::ServerProcess::Outcome::kTimedOut:
        break;
    }
    return timed_out("the server did not take " + what + " within " +
                     seconds_text(options_.timeout));
  }

  int ended_early(const std::string& what) {
    const mcp_call::ServerProcess::Ending ending = server_.finish(Clock::now() + options_.timeout);
    relay_errors(true);
    say("the server ended before replying to " + what + " (exit status " +
        std::to_string(ending.status) +
        (ending.killed_at_deadline ? ", ended by mcp-call after closing its input" : "") + ")");
    return kServerEnded;
  }

  int timed_out(const std::string& why) {
    server_.finish(Clock::now());
    relay_errors(true);
    say(why + "; mcp-call ended the server");
    return kTimedOut;
  }

  int too_long(const std::string& what) {
    return bad_reply(what, "longer than " + std::to_string(options_.most_reply_bytes) +
                               " bytes (--max-reply-bytes)");
  }

  // Says why the reply to `what` is not understood: `why`, then a piece of the server's line.
  int bad_reply(const std::string& what, const std::string& why, std::string_view piece = "") {
    say({{"cannot understand the reply to " + what + ": " + why, piece}});
    return kBadReply;
  }

  const Options& options_;
  mcp_call::ServerProcess server_;
  Clock::time_point deadline_ = Clock::now();
};

// Prints the answer with `print`, within the deadline of the exchange that brought it. Returns
// `status`, or kTimedOut when the deadline passed first (an output failure is the caller's).
template <typename Print>
int print_answer(Session& session, const Options& options, int status, Print print) {
  if (print() != mcp_call::PrintOutcome::kTimedOut) return status;
  session.end_server();
  say("the answer was not printed within " + seconds_text(options.timeout) +
      " (the time spent waiting for standard output to take it not counted)");
  return kTimedOut;
}

// Whatever was meant for standard output and could not be written outranks every other status:
// the user saw nothing, which must pass neither for success nor for the server's answer (with
// --raw, an error reply's line is the answer too).
int check_output(int status) {
  out.flush();
  if (out.failure().empty()) return status;
  say("cannot write the answer to standard output: " + out.failure());
  return kOutputFailed;
}

int run(const Options& options) {
  Session session(options);
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
      std::string(frame::kProtocolVersion) +
      R"(","capabilities":{},"clientInfo":{"name":"mcp-call","version":")" +
      frame::kReleaseVersion + R"("}}})";
  const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  // The call is put together before the server starts: the arguments are written behind the
  // request's start in the request itself, so that an argument file's quoted text is never
  // copied (held, at most, with the file as it was read).
  std::string request;
  if (options.list) {
    request = initialized + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
  } else {
    const std::string head = initialized +
                             "\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":)" +
                             frame::json_quote(options.tool) + R"(,"arguments":)";
    mcp_call::Arguments arguments;
    if (const auto refused = mcp_call::build_arguments(options.pairs, mcp_call::read_file_or_stdin,
                                                       arguments, head)) {
      // A pair the user got wrong shows the usage; a file that cannot be read needs only why.
      if (refused->unreadable_file) {
        say(refused->message);
        return kUsageError;
      }
      return usage_error(refused->message);
    }
    for (const std::string& warning : arguments.warnings) say("warning: " + warning);
    request = std::move(arguments.json);
    request.append("}}");
  }

  if (const auto error = session.start()) {
    say("cannot start " + options.server + ": " + *error);
    return kCannotStart;
  }

  // The answer's tree is left to the exit: mcp-call ends right after it is printed, or right
  // after its time ran out.
  json& reply = mcp_call::tree_left_to_the_exit();
  if (const auto failed = session.exchange(initialize, 1, "initialize", reply))
    return session.finish(*failed);
  const json version = reply["result"].value("protocolVersion", json(""));
  if (version != json(frame::kProtocolVersion)) {
    say({{"note: the server speaks protocol version ", version.dump()}});
  }

  int status = kSuccess;
  if (options.list) {
    if (const auto failed = session.exchange(request, 2, "tools/list", reply)) {
      return session.finish(*failed);
    }
    if (!options.raw) {
      status = print_answer(session, options, status, [&] {
        return mcp_call::print_tools(reply["result"], out, session.deadline());
      });
    }
  } else {
    if (const auto failed = session.exchange(request, 2, "tools/call " + options.tool, reply)) {
      return session.finish(*failed);
    }
    request = std::string();
    const json& result = reply["result"];
    if (result.value("isError", false)) {
      say({{"the tool reported an error: ", mcp_call::text_content(result)}});
      status = kToolError;
    } else if (!options.raw) {
      status = print_answer(session, options, status, [&] {
        return mcp_call::print_tool_result(result, out, session.deadline());
      });
    }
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
    // A reply of the wrong shape (a text that is a number, say); an answer that could not be
    // written outranks it.
    if (const int status = check_output(kSuccess); status != kSuccess) return status;
    say(std::string("cannot understand a reply: ") + error.what());
    return kBadReply;
  } catch (const std::bad_alloc&) {
    // Written without taking memory.
    mcp_call::write_standard(2, "mcp-call: out of memory\n");
    return kOutOfMemory;
  }
}
