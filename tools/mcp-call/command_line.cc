// Reading mcp-call's command line, and its usage text.
#include "command_line.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "frame/utf8_text.h"

namespace mcp_call {
namespace {

// Printed before the exit statuses, which the blank line at its end sets apart. The figures are
// plain text: 10 seconds, 0.001 and 67108864 repeat Options::timeout, the check in
// parse_command_line and kDefaultMostReplyBytes, so a change to one of those has to be made here
// too.
constexpr std::string_view kUsageHead =
    "usage: mcp-call [OPTIONS] SERVER --list\n"
    "       mcp-call [OPTIONS] SERVER TOOL [KEY=VALUE | KEY:=JSON ...]\n"
    "\n"
    "Starts SERVER (an MCP server over stdio, in a process group of its own), initializes it,\n"
    "lists its tools or calls TOOL, prints the answer and ends the server.\n"
    "\n"
    "KEY=VALUE: an integer (an optional minus and 1 to 19 digits, no leading zero) is sent as a\n"
    "number; @FILE as the file's text (@- reads standard input); anything else, 007 and numbers\n"
    "of 20 digits or more included, as a string. KEY:=JSON sends JSON as written: arrays,\n"
    "objects, true, false, null, numbers of any size (days:=18446744073709551617). A dotted KEY\n"
    "builds nested objects: _quillfen.selection=@part.md.\n"
    "\n"
    "  --timeout SECONDS      how long each exchange with the server may take, sending the\n"
    "                         request, reading its whole reply, parsing and printing it\n"
    "                         (default 10, at least 0.001)\n"
    "  --max-reply-bytes N    the longest reply line taken (default 67108864, 64 MiB)\n"
    "  --raw                  print the reply lines as the server wrote them\n"
    "\n";

constexpr std::string_view kUsageTail =
    "On a signal whose default action ends a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT and the\n"
    "rest) the server's group is ended and mcp-call ends by the same signal (status 128 plus\n"
    "the signal in a shell). On a terminal, the control characters of the server's text are\n"
    "shown escaped (\\x1b, \\u009b); --raw writes its lines as they came.\n";

// Starts from a fresh CommandLine, so options read before the mistake are dropped and the caller
// gets the kind and the message alone.
CommandLine usage_error(std::string message) {
  CommandLine refused;
  refused.kind = CommandLine::Kind::kUsageError;
  refused.error = std::move(message);
  return refused;
}

}  // namespace

std::string usage_text() {
  std::string text(kUsageHead);
  // The statuses wrapped at 96 columns, as the rest of the text.
  std::string line = "exit status:";
  for (const ExitStatusMeaning& entry : kExitStatuses) {
    std::string item = std::to_string(entry.status) + " " + std::string(entry.brief);
    // The last entry, told by its address, gets no comma, as the full stop follows after the loop.
    // The comma is part of the item's last word, so a line break never parts them.
    if (&entry != &kExitStatuses[std::size(kExitStatuses) - 1]) item += ",";
    std::size_t start = 0;
    while (start < item.size()) {
      const std::size_t space = item.find(' ', start);
      const std::string word =
          item.substr(start, space == std::string::npos ? std::string::npos : space - start);
      // The 1 is the space before the word: a line of 84 characters takes a word of 5 (84 + 1 + 5
      // = 90) but not one of 6. The line is carried over from entry to entry, so a status may
      // begin in the middle of it.
      if (line.size() + 1 + word.size() > 90) {
        text += line + "\n";
        line = word;
      } else {
        line += " " + word;
      }
      start = space == std::string::npos ? item.size() : space + 1;
    }
  }
  text += line + ".\n";
  text += kUsageTail;
  return text;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine parsed;
  Options& options = parsed.options;
  const std::size_t argc = args.size();
  std::size_t i = 0;
  for (; i < argc; ++i) {
    const std::string& arg = args[i];
    // Help wins over whatever follows it, but not over a mistake before it: --fast --help is a
    // usage error.
    if (arg == "--help" || arg == "-h") {
      parsed.kind = CommandLine::Kind::kHelp;
      return parsed;
    }
    if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--timeout") {
      if (i + 1 >= argc) return usage_error("--timeout needs a number of seconds");
      const std::string& text = args[++i];
      char* end = nullptr;
      // strtod also reads nan and inf. Comparisons with NaN are false, so the negated test below
      // refuses it where seconds < 0.001 would let it through; inf fails the upper bound of 86400
      // seconds, one day.
      const double seconds = std::strtod(text.c_str(), &end);
      // Below a millisecond the limit could not be kept, nor said.
      if (end == text.c_str() || *end != '\0' || !(seconds >= 0.001) || seconds > 86400) {
        return usage_error("bad --timeout: " + text);
      }
      options.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    } else if (arg == "--max-reply-bytes") {
      if (i + 1 >= argc) return usage_error("--max-reply-bytes needs a number of bytes");
      const std::string_view text = args[++i];
      std::size_t bytes = 0;
      // For an unsigned type from_chars takes no sign and no leading space, so -1 is refused; a
      // number too large for size_t comes back as an error, and the check of end refuses 100k.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
      if (error != std::errc() || end != text.data() + text.size() || bytes == 0)
        return usage_error("bad --max-reply-bytes: " + std::string(text));
      options.most_reply_bytes = bytes;
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + arg);
    } else {
      // The first argument that does not start with two dashes is the server, and options count
      // only before it: -x is taken as the server, and --raw right after the server as the tool's
      // name.
      break;
    }
  }
  if (i >= argc) return usage_error("no server given");
  options.server = args[i++];
  if (i >= argc) return usage_error("give --list or a tool name");
  const std::string& what = args[i++];
  if (what == "--list") {
    options.list = true;
    if (i < argc) return usage_error("--list takes no arguments");
  } else {
    if (!frame::is_valid_utf8(what)) return usage_error("the tool name is not UTF-8 text");
    options.tool = what;
    // Here i is past the tool's name and at most args.size(), so a call without pairs gets an
    // empty list.
    options.pairs.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  }
  return parsed;
}

}  // namespace mcp_call
