// The stdio server loop that both programs run: one request line in, at most one reply line out,
// dispatched on the method; `tools/call` goes to the program's own handler.
#ifndef FRAME_MESSAGE_LOOP_H_
#define FRAME_MESSAGE_LOOP_H_

#include <string>
#include <string_view>

namespace frame {

// What a program hands to the loop; it lives as long as the process.
struct ServerProfile {
  std::string_view initialize_result;  // the whole result of `initialize`
  std::string_view tools_list_result;  // the whole result of `tools/list`
  // Returns the result text for a `tools/call` request line; never fails, never writes.
  std::string (*call_tool)(std::string_view request_line);
};

// Runs the loop on `in_fd` and `out_fd` until input ends or fails; returns 0 then.
int serve(int in_fd, int out_fd, const ServerProfile& profile);

// Runs the loop on standard input and standard output, the process confined first (see
// confine_process); returns the exit status, 0. Defined in the `frame_main` library.
int run_server(const ServerProfile& profile);

}  // namespace frame

#endif  // FRAME_MESSAGE_LOOP_H_
