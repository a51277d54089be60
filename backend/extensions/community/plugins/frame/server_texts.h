// The fixed texts a server is described by: the protocol version it speaks, its `initialize`
// result, and readers of the numbers its `tools/list` schemas and its messages state, so that a
// server can hold those texts to the limits its checks enforce when compiling.
#ifndef FRAME_SERVER_TEXTS_H_
#define FRAME_SERVER_TEXTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/json_escape.h"

namespace frame {

// The one MCP protocol version the servers answer with, whatever a client asks for.
inline constexpr std::string_view kProtocolVersion = "2025-11-25";

// The whole result of `initialize` for a server of this name and version, put together when
// compiling: the protocol version, the tools capability and the server's own description.
template <std::size_t NameSize, std::size_t VersionSize>
struct InitializeResult {
  static constexpr std::string_view kHead = R"({"protocolVersion":")";
  static constexpr std::string_view kCapabilities =
      R"(","capabilities":{"tools":{}},"serverInfo":{"name":")";
  static constexpr std::string_view kVersion = R"(","version":")";
  static constexpr std::string_view kTail = R"("}})";
  char text[kHead.size() + kProtocolVersion.size() + kCapabilities.size() + NameSize +
            kVersion.size() + VersionSize + kTail.size()] = {};
  std::size_t size = 0;

  consteval InitializeResult(const char (&name)[NameSize], const char (&version)[VersionSize]) {
    put(kHead);
    put(kProtocolVersion);
    put(kCapabilities);
    put_plain({name, NameSize - 1});
    put(kVersion);
    put_plain({version, VersionSize - 1});
    put(kTail);
  }
  constexpr std::string_view result() const { return {text, size}; }

 private:
  consteval void put(std::string_view piece) {
    for (const char c : piece) text[size++] = c;
  }
  consteval void put_plain(std::string_view piece) {
    for (const char c : piece) {
      if (kQuoteEscapes[static_cast<unsigned char>(c)] != 0) {
        throw "a server's name and version hold nothing json_quote would escape";
      }
    }
    put(piece);
  }
};

// Returns the unsigned number that the first `"property":{...}` object of `schemas` gives its
// `keyword` (`"maxLength"`, `"minimum"`, ...), or nothing when there is no such property, the
// keyword is not in its object, or no number follows the keyword.
constexpr std::optional<std::uint64_t> schema_number(std::string_view schemas,
                                                     std::string_view property,
                                                     std::string_view keyword) {
  std::size_t at = 0;
  std::size_t object = std::string_view::npos;
  while ((at = schemas.find(property, at)) != std::string_view::npos) {
    const bool quoted = at > 0 && schemas[at - 1] == '"' &&
                        schemas.substr(at + property.size()).starts_with("\":{");
    if (quoted) {
      object = at + property.size() + 3;
      break;
    }
    ++at;
  }
  if (object == std::string_view::npos) return std::nullopt;
  // The property's schemas are flat: its object ends at the first closing brace.
  const std::string_view body = schemas.substr(object, schemas.find('}', object) - object);
  for (std::size_t key = body.find(keyword); key != std::string_view::npos;
       key = body.find(keyword, key + 1)) {
    if (key == 0 || body[key - 1] != '"' || !body.substr(key + keyword.size()).starts_with("\":")) {
      continue;
    }
    std::size_t digit = key + keyword.size() + 2;
    if (digit >= body.size() || body[digit] < '0' || body[digit] > '9') return std::nullopt;
    std::uint64_t value = 0;
    for (; digit < body.size() && body[digit] >= '0' && body[digit] <= '9'; ++digit) {
      value = value * 10 + static_cast<std::uint64_t>(body[digit] - '0');
    }
    return value;
  }
  return std::nullopt;
}

// Returns whether `text` states `value` as a decimal number of its own, a run of digits with no
// other digit beside it: a message that names a limit is held to the limit's constant this way.
constexpr bool states_number(std::string_view text, std::uint64_t value) {
  constexpr std::uint64_t kMost = ~std::uint64_t{0};
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    std::uint64_t number = 0;
    bool fits = true;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      const auto digit = static_cast<std::uint64_t>(text[at] - '0');
      fits = fits && number <= (kMost - digit) / 10;
      if (fits) number = number * 10 + digit;
    }
    if (fits && number == value) return true;
  }
  return false;
}

}  // namespace frame

#endif  // FRAME_SERVER_TEXTS_H_
