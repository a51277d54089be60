// macOS's part of the process handling: nothing. macOS has no child subreaper, so a descendant
// that leaves the server's process group and outlives its parent goes to launchd, out of
// mcp-call's reach (the manual says so); the group itself still ends with the call.
#include "server_process_posix_internal.h"

namespace mcp_call::internal {

void adopt_orphans() {}

void end_children() {}

}  // namespace mcp_call::internal
