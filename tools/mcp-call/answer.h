// What mcp-call prints: its two standard streams as buffered writers that show a server's control
// characters escaped on a terminal, and the answer (a tool's result, or a server's tools) written
// out in time and memory in proportion to the reply, within the exchange's deadline.
#ifndef MCP_CALL_ANSWER_H_
#define MCP_CALL_ANSWER_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host_system.h"

namespace mcp_call {

// Returns `text` with every control character shown as an escape: C0 but line feed and tab, and
// DEL, as `\xHH`, C1 (U+0080 to U+009F, two bytes in UTF-8) as `\u00HH`, and every byte that is
// no part of a well-formed UTF-8 character as `\xHH`. The rest passes as it is.
std::string escape_controls(std::string_view text);

// mcp-call's standard output (1) or error (2), written through a buffer. Text from the server
// goes through `server`, which escapes its control characters where the stream is a terminal,
// so that no title change, screen clear or cursor move a server writes reaches the user's
// terminal; mcp-call's own text goes through `own` as it is.
class Printer {
 public:
  explicit Printer(int fd);
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  void own(std::string_view text);
  void server(std::string_view text);

  // Hands what is buffered to the system. Returns false once a write has failed (then nothing
  // more is written).
  bool flush();
  // Hands what is buffered to the system, waiting at most `most` for the stream to take it.
  // Once a stream has taken nothing for that long (a reader that does not read), what comes
  // later is dropped at once: mcp-call's messages never keep it past its deadline. Returns
  // false when the bytes did not all go.
  bool flush_within(Clock::duration most);

  // Why a write failed (the system's text), empty while none has.
  const std::string& failure() const { return failure_; }
  // How long writes have waited for the stream to take their bytes: the reader's time, which
  // the deadline of mcp-call's own work does not count.
  Clock::duration waited() const { return waited_; }

 private:
  void append(std::string_view text);

  int fd_;
  bool terminal_;
  bool stalled_ = false;
  std::string buffer_;
  std::string failure_;
  Clock::duration waited_{};
};

// How printing the answer ended: written whole, cut short by the deadline, or not written
// (standard output failed).
enum class PrintOutcome { kPrinted, kTimedOut, kOutputFailed };

// Prints the tools of a tools/list result, one name a line with its description and arguments
// below, once the whole list has been walked without fault: a type error in any entry is thrown
// before anything is printed. Work is in proportion to the result's size.
PrintOutcome print_tools(const nlohmann::ordered_json& result, Printer& out,
                         Clock::time_point deadline);

// Prints the structured content of a tool result as indented JSON (two spaces a level, no deeper
// than ten levels, so that the text is at most 22 times the reply's length), or else its text
// content, one item a line.
PrintOutcome print_tool_result(const nlohmann::ordered_json& result, Printer& out,
                               Clock::time_point deadline);

// The text content of a tool result, each item followed by a line feed.
std::string text_content(const nlohmann::ordered_json& result);

}  // namespace mcp_call

#endif  // MCP_CALL_ANSWER_H_
