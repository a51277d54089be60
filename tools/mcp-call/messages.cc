/*
 * Builds each message for standard error from pieces, then flushes it: `say` waits at most
 * kMessageWait, while a usage error is flushed with no limit given.
 */
#include "messages.h"

#include <sstream>

#include "command_line.h"

namespace mcp_call {

Printer out(1);
Printer err(2);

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
  err.own("mcp-call: " + message + "\n\n" + usage_text());
  err.flush();
  return kUsageError;
}

std::string seconds_text(std::chrono::milliseconds duration) {
  std::ostringstream text;
  // Dividing by 1000.0 rather than 1000 keeps the fraction: 2500 ms gives "2.5 s".
  text << duration.count() / 1000.0 << " s";
  return text.str();
}

}  // namespace mcp_call
