// What the POSIX systems' process handling shares: server_process_posix.cc holds the spawn, the
// pipes and the waits, and each system's own source (server_process_linux.cc,
// server_process_macos.cc) supplies the parts below, where the systems differ.
#ifndef MCP_CALL_SERVER_PROCESS_POSIX_INTERNAL_H_
#define MCP_CALL_SERVER_PROCESS_POSIX_INTERNAL_H_

namespace mcp_call::internal {

// Makes mcp-call the parent of every descendant of the server whose own parent ends (Linux: the
// child subreaper), so that `end_children` reaches those that left the server's process group.
// Does nothing where the system has no such thing.
void adopt_orphans();

// Kills every child of mcp-call with SIGKILL and reaps it, until none is left (the children of
// those it ends come to mcp-call as they end). Calls only async-signal-safe functions, for the
// signal handler. Does nothing where the system cannot list a process's children.
void end_children();

}  // namespace mcp_call::internal

#endif  // MCP_CALL_SERVER_PROCESS_POSIX_INTERNAL_H_
