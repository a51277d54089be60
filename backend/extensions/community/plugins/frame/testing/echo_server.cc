// A server built on the frame for the frame's own process tests: its tool answers with the size
// of the request line it was given, which shows that long lines arrive whole.
#include <string>
#include <string_view>

#include "frame/field_lookup.h"
#include "frame/message_loop.h"
#include "frame/server_texts.h"
#include "frame/tool_results.h"

namespace {

constexpr frame::InitializeResult kInitialize{"echo-server", "1.0.0"};
constexpr std::string_view kToolsListResult =
    R"({"tools":[{"name":"measure","description":"Reports the request line's size.","inputSchema":{"type":"object"}}]})";

std::string measure(std::string_view request_line) {
  return frame::tool_success(R"({"request_bytes":)" + std::to_string(request_line.size()) + "}");
}

}  // namespace

int main() {
  static constexpr frame::ServerProfile kProfile{kInitialize.result(), kToolsListResult, measure};
  return frame::run_server(kProfile);
}
