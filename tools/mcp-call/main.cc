// mcp-call: plays the host for one tool call. It starts a server program, performs the MCP
// handshake, sends one `tools/call` (or `tools/list`) built from the command line, prints the
// answer readably and ends. This file wires the parts: the command line (command_line.h), the
// call (session.h), and what mcp-call writes (messages.h).
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_line.h"
#include "host_system.h"
#include "messages.h"
#include "session.h"

namespace {

// Whatever was meant for standard output and could not be written outranks every other status:
// the user saw nothing, which must pass neither for success nor for the server's answer (with
// --raw, an error reply's line is the answer too).
int check_output(int status) {
  mcp_call::out.flush();
  if (mcp_call::out.failure().empty()) return status;
  mcp_call::say("cannot write the answer to standard output: " + mcp_call::out.failure());
  return mcp_call::kOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
  mcp_call::prepare_standard_streams();
  const mcp_call::CommandLine command_line =
      mcp_call::parse_command_line(mcp_call::command_line_arguments(argc, argv));
  switch (command_line.kind) {
    case mcp_call::CommandLine::Kind::kHelp:
      mcp_call::out.own(mcp_call::usage_text());
      return mcp_call::out.flush() ? mcp_call::kSuccess : mcp_call::kOutputFailed;
    case mcp_call::CommandLine::Kind::kUsageError:
      return mcp_call::usage_error(command_line.error);
    case mcp_call::CommandLine::Kind::kCall:
      break;
  }
  // The server is ended on the way out of run_call(), by its process's destructor, before either
  // message is written.
  try {
    return check_output(mcp_call::run_call(command_line.options));
  } catch (const nlohmann::json::exception& error) {
    // A reply of the wrong shape (a text that is a number, say); an answer that could not be
    // written outranks it.
    if (const int status = check_output(mcp_call::kSuccess); status != mcp_call::kSuccess)
      return status;
    mcp_call::say(std::string("cannot understand a reply: ") + error.what());
    return mcp_call::kBadReply;
  } catch (const std::bad_alloc&) {
    // Written without taking memory.
    mcp_call::write_standard(2, "mcp-call: out of memory\n");
    return mcp_call::kOutOfMemory;
  }
}
