// The session: the exchanges, the checks of each reply (classify_reply), and the way out.
#include "session.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "answer.h"
#include "call_arguments.h"
#include "frame/release_version.h"
#include "frame/server_texts.h"
#include "frame/tool_results.h"
#include "host_system.h"
#include "messages.h"
#include "reply_check.h"
#include "reply_parser.h"
#include "server_process.h"

namespace mcp_call {
namespace {

using json = nlohmann::ordered_json;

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
      if (const std::optional<int> failed =
              transport_failure(server_.receive(line, deadline_, options_.most_reply_bytes), what,
                                "no complete reply to " + what))
        return failed;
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
      const ReplyKind kind = classify_reply(reply, id);
      if (kind == ReplyKind::kNotification) continue;
      if (kind == ReplyKind::kServerRequest) {
        // Either side may send ping, and a server may ask for roots, sampling or elicitation
        // before it answers: ping gets its empty result, anything else "method not found", and
        // the exchange goes on.
        const std::string answer =
            R"({"jsonrpc":"2.0","id":)" + reply["id"].dump() +
            (reply["method"] == "ping"
                 ? R"(,"result":{}})"
                 : R"(,"error":{"code":-32601,"message":"Method not found"}})");
        if (const std::optional<int> failed = send(answer, what)) return failed;
        continue;
      }
      if (options_.raw && kind != ReplyKind::kNotAnObject) {
        out.own(line);
        out.own("\n");
        out.flush();
      }
      const std::string_view excerpt = std::string_view(line).substr(0, 200);
      switch (kind) {
        case ReplyKind::kNotAnObject:
          return bad_reply(what, "not a JSON object: ", excerpt);
        case ReplyKind::kNoId:
          return bad_reply(what, "a reply without an id: ", excerpt);
        case ReplyKind::kOtherId:
          return bad_reply(what, "reply for another id: ", excerpt);
        case ReplyKind::kNoResult:
          return bad_reply(what, "no result object: ", excerpt);
        case ReplyKind::kErrorReply: {
          const json& error = reply["error"];
          const json code = error.is_object() ? error.value("code", json(0)) : json(0);
          const json message = error.is_object() ? error.value("message", json("")) : json("");
          say({{what + " got an error reply ", ""},
               {"", code.dump()},
               {": ", message.is_string() ? message.get<std::string>() : message.dump()}});
          return kErrorReply;
        }
        case ReplyKind::kAnswer:
        case ReplyKind::kNotification:
        case ReplyKind::kServerRequest:
          break;
      }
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
      return answered ? kServerEnded : status;
    }
    if (answered && ending.status != 0) {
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
    return transport_failure(server_.send(line, deadline_, options_.most_reply_bytes), what,
                             "the server did not take " + what);
  }

  // What a send or a receive ended in, for the exchange `what`: nullopt when it is done, else
  // the exit status after saying why, `late` starting the message of a time-out.
  std::optional<int> transport_failure(mcp_call::ServerProcess::Outcome outcome,
                                       const std::string& what, const std::string& late) {
    switch (outcome) {
      case mcp_call::ServerProcess::Outcome::kDone:
        return std::nullopt;
      case mcp_call::ServerProcess::Outcome::kTooLong:
        return too_long(what);
      case mcp_call::ServerProcess::Outcome::kClosed:
        return ended_early(what);
      case mcp_call::ServerProcess::Outcome::kTimedOut:
        break;
    }
    return timed_out(late + " within " + seconds_text(options_.timeout));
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

}  // namespace

int run_call(const Options& options) {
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

}  // namespace mcp_call
