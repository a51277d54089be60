// Argument building. The values go into the request through the frame's json_quote, so what the
// host tool sends is quoted exactly as the servers' own replies are.
#include "call_arguments.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "reply.h"
#include "utf8_text.h"

namespace mcp_call {
namespace {

// One member of an object under construction: a ready JSON value or a nested object.
struct Member {
  std::string key;
  std::string value;                     // JSON text, when `object` is empty
  std::vector<std::unique_ptr<Member>> object;
  bool is_object = false;
};

bool is_integer(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty() || text.size() > 19) return false;
  if (text.size() > 1 && text.front() == '0') return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Member* find_member(std::vector<std::unique_ptr<Member>>& members, std::string_view key) {
  for (auto& member : members) {
    if (member->key == key) return member.get();
  }
  return nullptr;
}

void render(const std::vector<std::unique_ptr<Member>>& members, std::string& out) {
  out.push_back('{');
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(frame::json_quote(members[i]->key)).push_back(':');
    if (members[i]->is_object) {
      render(members[i]->object, out);
    } else {
      out.append(members[i]->value);
    }
  }
  out.push_back('}');
}

}  // namespace

ArgumentsResult build_arguments(const std::vector<std::string>& pairs, const FileReader& read_file) {
  std::vector<std::unique_ptr<Member>> root;
  for (const std::string& pair : pairs) {
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) return {"", "not a key=value pair: " + pair};
    const std::string key = pair.substr(0, equals);
    const std::string raw = pair.substr(equals + 1);

    std::string value;
    if (raw.starts_with("@")) {
      const std::optional<std::string> contents = read_file(raw.substr(1));
      if (!contents) return {"", "cannot read " + raw.substr(1)};
      if (!frame::is_valid_utf8(*contents)) return {"", raw.substr(1) + " is not UTF-8 text"};
      value = frame::json_quote(*contents);
    } else if (is_integer(raw)) {
      value = raw;
    } else {
      value = frame::json_quote(raw);
    }

    std::vector<std::unique_ptr<Member>>* members = &root;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = key.find('.', start);
      const std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (part.empty()) return {"", "empty name in key: " + key};
      Member* member = find_member(*members, part);
      const bool last = dot == std::string::npos;
      if (member != nullptr && (last || !member->is_object)) return {"", "key given twice: " + key};
      if (member == nullptr) {
        members->push_back(std::make_unique<Member>());
        member = members->back().get();
        member->key = part;
        member->is_object = !last;
      }
      if (last) {
        member->value = value;
        break;
      }
      members = &member->object;
      start = dot + 1;
    }
  }
  std::string json;
  render(root, json);
  return {json, ""};
}

std::optional<std::string> read_file_or_stdin(const std::string& path) {
  if (path == "-") {
    std::ostringstream contents;
    contents << std::cin.rdbuf();
    if (std::cin.bad()) return std::nullopt;
    return contents.str();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return contents;
}

}  // namespace mcp_call
