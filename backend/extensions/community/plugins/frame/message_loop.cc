// The request loop. It keeps no protocol state: every line is answered from the line alone.
#include "frame/message_loop.h"

#include <optional>

#include "frame/field_lookup.h"
#include "frame/platform.h"
#include "frame/reply_line.h"
#include "frame/utf8_text.h"

namespace frame {
namespace {

constexpr std::size_t kLongestMethodName = 10;  // "initialize", "tools/list", "tools/call"

struct RequestRead {
  ReadOutcome outcome;
  std::string_view line;  // the request line without its terminator, for kRequestLine only
};

// Reads the next request line: the bytes through the next line feed, without the line feed and
// one carriage return directly before it. Returns kEndOfInput when no byte is left and
// kReadFailure when reading fails or the line is not valid UTF-8.
RequestRead read_request_line(LineReader& reader) {
  std::string_view line;
  const ReadOutcome outcome = reader.next_line(line);
  if (outcome != ReadOutcome::kRequestLine) return {outcome, {}};
  if (!is_valid_utf8(line)) return {ReadOutcome::kReadFailure, {}};
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return {ReadOutcome::kRequestLine, line};
}

// Writes the result reply for `raw_id` and `result` to `out_fd` as one line; an output failure
// stops the process with exit status 101.
void write_result(int out_fd, std::string_view raw_id, std::string_view result) {
  // The line goes to the system as it is put together and nothing is held back, so there is no
  // separate flush; a long id or result goes out from its pieces, never copied into a line.
  const ReplyPieces reply = result_reply_pieces(raw_id, result);
  write_reply_line(out_fd, reply.pieces, reply.count);
}

// Writes the unsupported-method error reply for `raw_id` to `out_fd` as one line; an output
// failure stops the process with exit status 101.
void write_unsupported_method(int out_fd, std::string_view raw_id) {
  const ReplyPieces reply = unsupported_method_reply_pieces(raw_id);
  write_reply_line(out_fd, reply.pieces, reply.count);
}

}  // namespace

int serve(int in_fd, int out_fd, const ServerProfile& profile) {
  LineReader reader(in_fd);
  while (true) {
    const RequestRead read = read_request_line(reader);
    if (read.outcome != ReadOutcome::kRequestLine) break;
    const std::string_view line = read.line;

    // No method name is longer than ten characters, so a longer value is not decoded at all.
    const std::string decoded_method = read_bounded_text(line, "method", kLongestMethodName).text;
    const std::string_view method = decoded_method;  // compared by length first, then bytes

    // A line without an id, a tool call too, is answered by nothing.
    const std::optional<std::string_view> found_id = raw_field(line, "id");
    if (!found_id) continue;
    // An id written as nothing at all (`"id":,`) is echoed as null, so the reply stays JSON.
    const std::string_view raw_id = found_id->empty() ? std::string_view("null") : *found_id;

    if (method == "tools/call") {
      write_result(out_fd, raw_id, profile.call_tool(line));
    } else if (method == "initialize") {
      write_result(out_fd, raw_id, profile.initialize_result);
    } else if (method == "ping") {
      write_result(out_fd, raw_id, "{}");
    } else if (method == "tools/list") {
      write_result(out_fd, raw_id, profile.tools_list_result);
    } else {
      write_unsupported_method(out_fd, raw_id);
    }
  }
  return 0;
}

}  // namespace frame
