// The answer is written as it is walked, through a buffer of a fixed size, and the clock is read
// at every flush of it; nothing of the reply is copied whole on the way, and the indentation of
// nested values stops growing at ten levels, so that the printed text stays within a fixed
// multiple of the reply.
#include "answer.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "frame/utf8_text.h"
#include "host_system.h"

namespace mcp_call {
namespace {

using json = nlohmann::ordered_json;

// Output is handed to the system in pieces of about this size.
constexpr std::size_t kFlushBytes = 64 * 1024;
// Nested values are indented two spaces a level, down to this many levels.
constexpr int kMostIndentedLevels = 10;

constexpr char kHex[] = "0123456789abcdef";

// The member `key` of `object` when it is an object holding one, else nullptr.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The string under `key`, or `fallback` when there is none; a value of another type is an error
// of the reply, thrown as nlohmann's type error.
std::string_view string_member(const json& object, const char* key, std::string_view fallback) {
  const json* found = member(object, key);
  if (found == nullptr) return fallback;
  return found->get_ref<const json::string_t&>();
}

// Walks a tool result's values onto a printer, with the deadline read at every flush; a dry
// writer walks the same way and writes nothing, to learn whether the walk gets through.
class Writer {
 public:
  enum Mode { kWrite, kDry };
  Writer(Printer& out, Clock::time_point deadline, Mode mode = kWrite)
      : out_(out), deadline_(deadline), dry_(mode == kDry) {}

  // Writes server text; returns false once printing is to stop (the deadline, or a failure).
  bool text(std::string_view text) {
    if (stopped_) return false;
    if (!dry_) out_.server(text);
    written_ += text.size();
    if (written_ >= kFlushBytes) return flush();
    return true;
  }

  bool flush() {
    written_ = 0;
    if (!dry_ && !out_.flush()) {
      outcome_ = PrintOutcome::kOutputFailed;
      stopped_ = true;
    } else if (Clock::now() - out_.waited() >= deadline_) {
      // The time the stream took to accept the output is the reader's; the rest is mcp-call's.
      outcome_ = PrintOutcome::kTimedOut;
      stopped_ = true;
    }
    return !stopped_;
  }

  PrintOutcome finish() {
    if (!stopped_) flush();
    return outcome_;
  }

  // Writes `value` as indented JSON at nesting `depth`, as nlohmann's dump(2) does while the
  // depth is small.
  void pretty(const json& value, int depth) {
    if (stopped_) return;
    const bool object = value.is_object();
    if (!object && !value.is_array()) {
      text(value.dump());
      return;
    }
    if (value.empty()) {
      text(object ? "{}" : "[]");
      return;
    }
    text(object ? "{" : "[");
    bool first = true;
    for (auto it = value.begin(); it != value.end() && !stopped_; ++it) {
      text(first ? "\n" : ",\n");
      first = false;
      indent(depth + 1);
      if (object) {
        text(json(it.key()).dump());
        text(": ");
      }
      pretty(it.value(), depth + 1);
    }
    text("\n");
    indent(depth);
    text(object ? "}" : "]");
  }

 private:
  void indent(int depth) {
    static const std::string spaces(2 * kMostIndentedLevels, ' ');
    text(std::string_view(spaces).substr(
        0, 2 * static_cast<std::size_t>(std::min(depth, kMostIndentedLevels))));
  }

  Printer& out_;
  const Clock::time_point deadline_;
  const bool dry_;
  std::size_t written_ = 0;
  bool stopped_ = false;
  PrintOutcome outcome_ = PrintOutcome::kPrinted;
};

// The length of the well-formed UTF-8 character that starts at `at`, or 0 when the bytes there
// are none (a stray continuation byte, a truncated or overlong sequence, a surrogate).
std::size_t character_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC0 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                                           : 4;
  if (length == 0 || at + length > text.size()) return 0;
  return frame::is_valid_utf8(text.substr(at, length)) ? length : 0;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto hex = [&out](const char* prefix, unsigned char code) {
    out += prefix;
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
  };
  for (std::size_t k = 0; k < text.size();) {
    const auto byte = static_cast<unsigned char>(text[k]);
    const std::size_t length = character_length(text, k);
    if (length == 0) {
      // A byte that is no UTF-8 (a lone 0x9B is CSI to some terminals) is shown, never sent.
      hex("\\x", byte);
      k += 1;
    } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[k + 1]) <= 0x9F) {
      hex("\\u00", static_cast<unsigned char>(text[k + 1]));
      k += 2;
    } else if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
      hex("\\x", byte);
      k += 1;
    } else {
      out.append(text, k, length);
      k += length;
    }
  }
  return out;
}

Printer::Printer(int fd) : fd_(fd), terminal_(is_terminal(fd)) {}

void Printer::own(std::string_view text) { append(text); }

void Printer::server(std::string_view text) {
  if (terminal_) {
    append(escape_controls(text));
  } else {
    append(text);
  }
}

void Printer::append(std::string_view text) {
  if (failure_.empty()) buffer_ += text;
}

bool Printer::flush() {
  if (!failure_.empty()) return false;
  const Clock::time_point start = Clock::now();
  const int error = write_standard(fd_, buffer_, &failure_);
  waited_ += Clock::now() - start;
  buffer_.clear();
  if (error != 0 && failure_.empty()) failure_ = "write failed";
  return error == 0;
}

bool Printer::flush_within(Clock::duration most) {
  if (!failure_.empty()) return false;
  if (stalled_) {
    buffer_.clear();
    return false;
  }
  std::string why;
  const int error = write_standard_by(fd_, buffer_, Clock::now() + most, &why);
  buffer_.clear();
  if (error == ETIMEDOUT) {
    stalled_ = true;
  } else if (error != 0) {
    failure_ = why.empty() ? "write failed" : why;
  }
  return error == 0;
}

namespace {

void write_tools(const json& result, Writer& writer) {
  const json* tools = member(result, "tools");
  if (tools == nullptr || !tools->is_array()) return;
  for (const json& tool : *tools) {
    writer.text(string_member(tool, "name", "?"));
    writer.text("\n");
    if (const json* description = member(tool, "description")) {
      writer.text("    ");
      writer.text(description->get_ref<const json::string_t&>());
      writer.text("\n");
    }
    const json* schema = member(tool, "inputSchema");
    const json* properties = schema != nullptr ? member(*schema, "properties") : nullptr;
    if (properties == nullptr || !properties->is_object() || properties->empty()) continue;
    // The required names are gathered once: looking each property up in the list would take
    // time in the product of their counts.
    std::set<std::string_view> required;
    if (const json* names = member(*schema, "required"); names != nullptr && names->is_array()) {
      for (const json& name : *names) {
        if (name.is_string()) required.insert(name.get_ref<const json::string_t&>());
      }
    }
    writer.text("    arguments: ");
    bool first = true;
    for (auto it = properties->begin(); it != properties->end(); ++it) {
      if (!first) writer.text(", ");
      first = false;
      writer.text(it.key());
      writer.text(" (");
      writer.text(string_member(it.value(), "type", "any"));
      for (const char* limit : {"minimum", "maximum", "maxLength"}) {
        if (const json* bound = member(it.value(), limit)) {
          writer.text(", ");
          writer.text(limit);
          writer.text(" ");
          writer.text(bound->dump());
        }
      }
      if (required.count(it.key()) != 0) writer.text(", required");
      writer.text(")");
    }
    writer.text("\n");
  }
}

}  // namespace

PrintOutcome print_tools(const json& result, Printer& out, Clock::time_point deadline) {
  // Walked once without output first: an entry of the wrong shape anywhere in the list fails
  // the answer before any of it is printed.
  Writer check(out, deadline, Writer::kDry);
  write_tools(result, check);
  if (const PrintOutcome checked = check.finish(); checked != PrintOutcome::kPrinted)
    return checked;
  Writer writer(out, deadline);
  write_tools(result, writer);
  return writer.finish();
}

std::string text_content(const json& result) {
  std::string texts;
  const json* content = member(result, "content");
  if (content == nullptr || !content->is_array()) return texts;
  for (const json& item : *content) {
    if (string_member(item, "type", "") != "text") continue;
    texts += string_member(item, "text", "");
    texts += '\n';
  }
  return texts;
}

PrintOutcome print_tool_result(const json& result, Printer& out, Clock::time_point deadline) {
  Writer writer(out, deadline);
  if (const json* structured = member(result, "structuredContent")) {
    writer.pretty(*structured, 0);
    writer.text("\n");
  } else {
    writer.text(text_content(result));
  }
  return writer.finish();
}

}  // namespace mcp_call
