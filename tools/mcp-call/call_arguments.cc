// Argument building. The object is held in nlohmann's ordered_json and written out with the
// frame's json_quote, so what the host tool sends is quoted exactly as the servers' own replies
// are, and the same command line gives the same request line.
#include "call_arguments.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "frame/tool_results.h"
#include "frame/utf8_text.h"

namespace mcp_call {
namespace {

using json = nlohmann::ordered_json;

// Member names that the servers find by text search, the first occurrence in a request line
// winning: a key of this name anywhere in the arguments may be read in place of the real member.
constexpr std::array<std::string_view, 3> kEnvelopeNames = {"id", "method", "name"};
constexpr std::array<std::string_view, 7> kArgumentNames = {
    "text", "selection", "topic", "days", "daily_minutes", "confidence", "weak_points"};
// Where the tools' arguments belong; elsewhere their names may shadow them.
constexpr std::array<std::string_view, 7> kArgumentPaths = {
    "text", "_quillfen.selection", "topic", "days", "daily_minutes", "confidence", "weak_points"};
constexpr int kMostCheckedDepth = 64;

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (const std::string_view candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

bool is_integer(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty() || text.size() > 19) return false;
  if (text.size() > 1 && text.front() == '0') return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Drops the white space between JSON tokens, so that a value given over several lines still
// goes out on the request's one line. White space inside strings stays.
std::string minified(std::string_view text) {
  std::string out;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      continue;
    } else if (c == '"') {
      in_string = true;
    }
    out.push_back(c);
  }
  return out;
}

// The path of a key as it reads on the command line.
std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& part : path) out += (out.empty() ? "" : ".") + part;
  return out;
}

// Adds a warning for `path` when its last name may be taken for a member the servers look up:
// id, method or name anywhere, or a tool argument's name anywhere but in its own place.
void check_name(const std::vector<std::string>& path, std::vector<std::string>& warnings) {
  const std::string& name = path.back();
  const bool shadows_argument =
      is_one_of(name, kArgumentNames) && !is_one_of(joined(path), kArgumentPaths);
  if (!is_one_of(name, kEnvelopeNames) && !shadows_argument) return;
  warnings.push_back("argument key \"" + joined(path) + "\": the servers take the first \"" + name +
                     "\": anywhere in a request line, so a host that writes its own \"" + name +
                     "\" after the arguments gets this one read instead");
}

void check_names_inside(const json& value, std::vector<std::string>& path,
                        std::vector<std::string>& warnings) {
  if (value.is_array()) {
    for (const json& element : value) check_names_inside(element, path, warnings);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      path.push_back(key);
      check_name(path, warnings);
      check_names_inside(member, path, warnings);
      path.pop_back();
    }
  }
}

// Appends `text` as json_quote writes it. A long text is quoted in pieces, cut between
// characters, and measured before it is written, so that the room for it is taken once, with a
// little more for what closes the request behind it: neither the quoted text nor `out` is ever
// copied to grow.
void append_quoted(std::string& out, std::string_view text) {
  constexpr std::size_t kPiece = 1 << 20;
  const auto for_each_piece = [text](const auto& take) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = std::min(text.size(), at + kPiece);
      while (end < text.size() && frame::is_continuation_byte(text[end])) --end;
      const std::string quoted = frame::json_quote(text.substr(at, end - at));
      take(std::string_view(quoted).substr(1, quoted.size() - 2));
      at = end;
    }
  };
  std::size_t size = 2;
  for_each_piece([&size](std::string_view quoted) { size += quoted.size(); });
  constexpr std::size_t kClosingRoom = 16;
  out.reserve(out.size() + size + kClosingRoom);
  out.push_back('"');
  for_each_piece([&out](std::string_view quoted) { out.append(quoted); });
  out.push_back('"');
}

// Writes `value` as compact JSON: strings and keys through json_quote, and JSON given with `:=`
// (held as a binary value, which nothing else makes) as it was written. Each string is dropped
// once it is quoted, so that a file's text is held at most twice, as it was read and as quoted.
void render(json& value, std::string& out) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (auto&& [key, member] : value.items()) {
      if (!first) out.push_back(',');
      first = false;
      append_quoted(out, key);
      out.push_back(':');
      render(member, out);
    }
    out.push_back('}');
  } else if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    out.append(bytes.begin(), bytes.end());
  } else if (value.is_string()) {
    append_quoted(out, value.get_ref<const std::string&>());
    value = nullptr;
  } else {
    out.append(value.dump());
  }
}

}  // namespace

std::optional<Refusal> build_arguments(const std::vector<std::string>& pairs,
                                       const FileReader& read_file, Arguments& out,
                                       std::string_view prefix) {
  json root = json::object();
  out.warnings.clear();
  for (const std::string& pair : pairs) {
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0 || (equals == 1 && pair[0] == ':')) {
      return Refusal{"not a key=value or key:=json pair: " + pair};
    }
    const bool raw_json = pair[equals - 1] == ':';
    const std::string key = pair.substr(0, raw_json ? equals - 1 : equals);
    const std::string raw = pair.substr(equals + 1);

    json value;
    if (raw_json) {
      // Checked whole, then kept as written: big numbers keep their digits.
      if (!json::accept(raw)) return Refusal{"not valid JSON for " + key + ": " + raw};
      const std::string text = minified(raw);
      value = json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
    } else if (raw.starts_with("@")) {
      FileText file = read_file(raw.substr(1));
      const std::string name = raw == "@-" ? "standard input" : raw.substr(1);
      if (file.error) return Refusal{"cannot read " + name + ": " + *file.error, true};
      if (!frame::is_valid_utf8(file.text)) return Refusal{name + " is not UTF-8 text"};
      value = std::move(file.text);
    } else if (is_integer(raw)) {
      value = json::binary(std::vector<std::uint8_t>(raw.begin(), raw.end()));
    } else {
      if (!frame::is_valid_utf8(raw)) return Refusal{"the value of " + key + " is not UTF-8 text"};
      value = raw;
    }

    json* members = &root;
    std::vector<std::string> path;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = key.find('.', start);
      const std::string part =
          key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (part.empty()) return Refusal{"empty name in key: " + key};
      if (!frame::is_valid_utf8(part)) return Refusal{"key is not UTF-8 text: " + key};
      path.push_back(part);
      const bool last = dot == std::string::npos;
      const auto found = members->find(part);
      if (found != members->end() && (last || !found->is_object()))
        return Refusal{"key given twice: " + key};
      if (found == members->end()) check_name(path, out.warnings);
      if (last) {
        (*members)[part] = std::move(value);
        break;
      }
      if (found == members->end()) (*members)[part] = json::object();
      members = &(*members)[part];
      start = dot + 1;
    }
    if (raw_json) {
      // Only as deep as it is checked: deeper parts are dropped from this copy, not from the call.
      const json parsed = json::parse(
          raw, [](int depth, json::parse_event_t, json&) { return depth <= kMostCheckedDepth; });
      check_names_inside(parsed, path, out.warnings);
    }
  }
  out.json.assign(prefix);
  render(root, out.json);
  return std::nullopt;
}

}  // namespace mcp_call
