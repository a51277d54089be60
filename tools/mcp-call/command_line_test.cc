/*
 * Checks parse_command_line against a table of accepted and refused command lines, and checks that
 * the usage text, the docs and the manual page agree with kExitStatuses. For the latter, two small
 * parsers turn the docs' table and the manual page's section into maps from status to meaning,
 * which are then compared with the table entry by entry. The paths of both documents come from the
 * macros MCP_CALL_DOCS and MCP_CALL_MANUAL_PAGE, which the build has to define.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mcp_call {
namespace {

TEST(CommandLine, ReadsTheOptionsAndNamesWhatItRefuses) {
  struct Case {
    std::vector<std::string> args;
    CommandLine::Kind kind;
    std::string error;  // for a usage error
  };
  const Case kCases[] = {
      {{"server", "--list"}, CommandLine::Kind::kCall, ""},
      {{"--raw", "--timeout", "2.5", "--max-reply-bytes", "100", "server", "tool", "a=1"},
       CommandLine::Kind::kCall,
       ""},
      {{"--help"}, CommandLine::Kind::kHelp, ""},
      {{"-h", "server", "tool"}, CommandLine::Kind::kHelp, ""},
      {{}, CommandLine::Kind::kUsageError, "no server given"},
      {{"server"}, CommandLine::Kind::kUsageError, "give --list or a tool name"},
      {{"server", "--list", "x"}, CommandLine::Kind::kUsageError, "--list takes no arguments"},
      {{"--timeout"}, CommandLine::Kind::kUsageError, "--timeout needs a number of seconds"},
      {{"--timeout", "0.0009", "s", "t"}, CommandLine::Kind::kUsageError, "bad --timeout: 0.0009"},
      {{"--timeout", "2s", "s", "t"}, CommandLine::Kind::kUsageError, "bad --timeout: 2s"},
      {{"--max-reply-bytes", "0", "s", "t"},
       CommandLine::Kind::kUsageError,
       "bad --max-reply-bytes: 0"},
      {{"--max-reply-bytes", "-1", "s", "t"},
       CommandLine::Kind::kUsageError,
       "bad --max-reply-bytes: -1"},
      {{"--fast", "s", "t"}, CommandLine::Kind::kUsageError, "unknown option --fast"},
      {{"s", "t\xff"}, CommandLine::Kind::kUsageError, "the tool name is not UTF-8 text"},
  };
  for (const Case& c : kCases) {
    const CommandLine got = parse_command_line(c.args);
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    EXPECT_EQ(got.kind, c.kind) << name;
    EXPECT_EQ(got.error, c.error) << name;
  }
  // The table above compares only the kind and the error, so the values read into the options are
  // checked here.
  const Options options =
      parse_command_line({"--raw", "--timeout", "2.5", "--max-reply-bytes", "100", "s", "t", "a=1"})
          .options;
  EXPECT_EQ(options.timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(options.most_reply_bytes, 100u);
  EXPECT_TRUE(options.raw);
  EXPECT_EQ(options.server, "s");
  EXPECT_EQ(options.tool, "t");
  EXPECT_EQ(options.pairs, std::vector<std::string>{"a=1"});
  EXPECT_TRUE(parse_command_line({"s", "--list"}).options.list);
}

// A file that cannot be opened gives an empty string, so a wrong path shows up as (none) for each
// status and does not pass unnoticed.
std::string read_text(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The exit statuses as docs/mcp-call.md's table gives them: `| N | meaning |`, backticks taken
// away.
std::map<int, std::string> statuses_of_the_docs(const std::string& text) {
  std::map<int, std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 6 || line[0] != '|' || line[1] != ' ' || !std::isdigit(line[2])) continue;
    const std::size_t bar = line.find(" | ", 2);
    // The first cell has to be digits alone: in | 0 | success | the bar is found at 3, and so is
    // the first character from 2 on that is no digit.
    if (bar == std::string::npos || line.find_first_not_of("0123456789", 2) != bar) continue;
    // In that same row the last space and bar are at 13, so the meaning is the 13 - 3 - 3 = 7
    // characters from 6 on. Searching from the end keeps a bar that stands inside the meaning.
    std::string meaning = line.substr(bar + 3, line.rfind(" |") - bar - 3);
    std::erase(meaning, '`');
    found[std::stoi(line.substr(2, bar - 2))] = meaning;
  }
  return found;
}

// The exit statuses as the manual page gives them: `.TP`, `.B N`, then the meaning's lines,
// joined, with roff's `\-` as the hyphen it prints.
std::map<int, std::string> statuses_of_the_manual_page(const std::string& text) {
  std::map<int, std::string> found;
  const std::size_t from = text.find(".SH EXIT STATUS\n");
  if (from == std::string::npos) return found;
  // 16 is the length of the heading with its line feed. When no section follows, find returns npos
  // and the count is so large that substr stops at the end of the text.
  std::istringstream lines(text.substr(from + 16, text.find("\n.SH ", from + 1) - from - 16));
  int status = -1;
  for (std::string line; std::getline(lines, line);) {
    // A status of -1 means that no number has been read for this entry yet, so text before the
    // first number is passed over.
    if (line == ".TP") {
      status = -1;
    } else if (line.starts_with(".B ") &&
               line.find_first_not_of("0123456789", 3) == std::string::npos) {
      status = std::stoi(line.substr(3));
    } else if (status >= 0) {
      // Erasing one character takes the backslash and leaves the hyphen, so \-\-raw becomes --raw.
      for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
      std::string& meaning = found[status];
      meaning += (meaning.empty() ? "" : " ") + line;
    }
  }
  return found;
}

// The usage text, the manual page and docs/mcp-call.md say what kExitStatuses says of each
// status, word for word.
TEST(CommandLine, TheUsageTheManualPageAndTheDocsGiveTheTablesStatuses) {
  const std::map<int, std::string> docs = statuses_of_the_docs(read_text(MCP_CALL_DOCS));
  const std::map<int, std::string> manual =
      statuses_of_the_manual_page(read_text(MCP_CALL_MANUAL_PAGE));
  std::string usage = usage_text();
  // usage_text may break a line between two words of a status, with one line feed in place of one
  // space, so this makes each item searchable as a whole.
  std::replace(usage.begin(), usage.end(), '\n', ' ');
  for (const ExitStatusMeaning& entry : kExitStatuses) {
    const int status = entry.status;
    EXPECT_EQ(docs.count(status) ? docs.at(status) : "(none)", entry.meaning)
        << "docs, status " << status;
    EXPECT_EQ(manual.count(status) ? manual.at(status) : "(none)", entry.meaning)
        << "manual page, status " << status;
    EXPECT_NE(usage.find(std::to_string(status) + " " + std::string(entry.brief)),
              std::string::npos)
        << "usage, status " << status;
  }
  // The loop finds statuses that are absent or worded otherwise; the sizes find one that the docs
  // or the manual page list and the table does not.
  EXPECT_EQ(docs.size(), std::size(kExitStatuses));
  EXPECT_EQ(manual.size(), std::size(kExitStatuses));
}

}  // namespace
}  // namespace mcp_call
