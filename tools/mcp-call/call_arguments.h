// Turns `key=value` and `key:=json` pairs from the command line into the JSON arguments object of
// a tool call.
#ifndef MCP_CALL_CALL_ARGUMENTS_H_
#define MCP_CALL_CALL_ARGUMENTS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_call {

// What reading `@path` gave: the text, or why it could not be read (then `text` is empty).
struct FileText {
  std::string text;
  std::optional<std::string> error;  // nullopt when the file was read
};

// Reads the text behind `@path` (`@-` is standard input).
using FileReader = std::function<FileText(const std::string& path)>;

struct Arguments {
  std::string json;                   // the arguments object, compact, on one line
  std::vector<std::string> warnings;  // keys that the servers' text search may take for others
};

// Why the pairs were refused: a pair written wrong, or a file named with `@` that could not be
// read.
struct Refusal {
  std::string message;
  bool unreadable_file = false;
};

// Builds the arguments object from `pairs` into `out`: an integer value (an optional minus and 1
// to 19 digits without a leading zero) becomes a number, `@path` the contents of that file as a
// string, any other value a string; `key:=json` puts the JSON text in as written (minified). A
// dotted key (`a.b=1`) builds nested objects; keys keep the order in which they first appear.
// The same pairs always give the same bytes. The object is written into `out.json` behind
// `prefix` (the start of the request it goes into), with room for a few more bytes behind it, so
// that the request needs no copy of it. A file's text is held once while it is read and quoted
// into the object beside it, then dropped, never copied further: the peak is the file and its
// quoted form. Returns nullopt, or why the pairs were refused.
std::optional<Refusal> build_arguments(const std::vector<std::string>& pairs,
                                       const FileReader& read_file, Arguments& out,
                                       std::string_view prefix = "");

}  // namespace mcp_call

#endif  // MCP_CALL_CALL_ARGUMENTS_H_
