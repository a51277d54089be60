// prose-auditor: the Markdown inspection server. Its entry runs the frame's loop with the
// server's fixed texts and its tool handler.
#include <string_view>

#include "frame/message_loop.h"
#include "frame/release_version.h"
#include "frame/server_texts.h"
#include "prose-auditor/markdown_tools.h"

namespace {

constexpr frame::InitializeResult kInitialize{"prose-auditor", frame::kReleaseVersion};

constexpr std::string_view kToolsListResult =
    R"({"tools":[{"name":"inspect_markdown","description":"本地检查 Markdown 摘要，不读取或修改文件。","inputSchema":{"type":"object","properties":{"text":{"type":"string","maxLength":100000}},"required":["text"],"additionalProperties":false}},{"name":"selection_report","description":"检查 Loomstead 当前选区。","inputSchema":{"type":"object","properties":{"_quillfen":{"type":"object"}},"required":["_quillfen"],"additionalProperties":false}}]})";

// The schema states the limit the tool enforces.
static_assert(frame::schema_number(kToolsListResult, "text", "maxLength") ==
              prose_auditor::kMaxTextCharacters);

constexpr frame::ServerProfile kProfile{kInitialize.result(), kToolsListResult,
                                        prose_auditor::call_tool};

}  // namespace

int main() { return frame::run_server(kProfile); }
