// One call to a server as mcp-call makes it: the server started, each exchange with it within
// the time limit, its standard error passed on, its replies checked, and the server ended on
// every way out.
#ifndef MCP_CALL_SESSION_H_
#define MCP_CALL_SESSION_H_

#include "command_line.h"

namespace mcp_call {

// Makes the call that `options` describe: starts the server, initializes it, lists its tools or
// calls the tool, prints the answer and ends the server. Returns the exit status, having said
// why on standard error when it is not kSuccess.
int run_call(const Options& options);

}  // namespace mcp_call

#endif  // MCP_CALL_SESSION_H_
