// The loop on the process's own standard input and output, as a program's entry runs it. Built
// twice: confined, for the programs, and without the filter (PLUGINS_UNCONFINED) for the builds
// that run under a tool that makes system calls of its own inside the process (valgrind, the
// sanitizers) and for the benchmark that shows what the filter costs.
#include "frame/message_loop.h"
#include "frame/platform.h"

namespace frame {

int run_server(const ServerProfile& profile) {
  prepare_process();
#if !defined(PLUGINS_UNCONFINED)
  // Before the first byte of input is read: whatever a request does to the parser, the process
  // can then only read, write, manage its memory and exit.
  confine_process();
#endif
  return serve(0, 1, profile);
}

}  // namespace frame
