// Turns `key=value` pairs from the command line into the JSON arguments object of a tool call.
#ifndef MCP_CALL_CALL_ARGUMENTS_H_
#define MCP_CALL_CALL_ARGUMENTS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_call {

// Reads the text behind `@path` (`@-` is standard input); nullopt when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

struct ArgumentsResult {
  std::string json;   // the arguments object, compact
  std::string error;  // why the pairs were refused; empty when `json` is valid
};

// Builds the arguments object from `pairs`: an integer value becomes a number, any other value
// a string, and `@path` the contents of that file as a string. A dotted key (`a.b=1`) builds
// nested objects. Keys keep the order in which they first appear.
ArgumentsResult build_arguments(const std::vector<std::string>& pairs, const FileReader& read_file);

// Reads a file whole, or standard input for "-"; nullopt on failure.
std::optional<std::string> read_file_or_stdin(const std::string& path);

}  // namespace mcp_call

#endif  // MCP_CALL_CALL_ARGUMENTS_H_
