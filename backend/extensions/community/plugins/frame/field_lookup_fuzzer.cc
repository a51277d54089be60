// Fuzzes the three lookups with properties that must hold for any line and key:
//   - a raw_field result lies inside the line, behind the first needle;
//   - string_field reads back exactly what json_quote wrote;
//   - integer_field agrees with a plain reference parse of digit strings.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/field_lookup.h"
#include "frame/tool_results.h"
#include "frame/utf8_text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_raw_field(std::string_view line, std::string_view key) {
  const std::optional<std::string_view> raw = frame::raw_field(line, key);
  const std::string needle = "\"" + std::string(key) + "\":";
  const std::size_t first = line.find(needle);
  if (first == std::string_view::npos) {
    check(!raw.has_value());
    return;
  }
  if (!raw) return;  // a string that never closes
  const char* value_start = line.data() + first + needle.size();
  check(raw->data() >= value_start);
  check(raw->data() + raw->size() <= line.data() + line.size());
  // Only white space stands between the colon and the value.
  check(frame::trim_leading_white_space(
            std::string_view(value_start, static_cast<std::size_t>(raw->data() - value_start)))
            .empty());
}

void check_round_trip(std::string_view text) {
  if (!frame::is_valid_utf8(text)) return;
  const std::string line = "{\"id\":1,\"text\":" + frame::json_quote(text) + ",\"x\":2}";
  const std::optional<std::string> decoded = frame::string_field(line, "text");
  check(decoded.has_value() && *decoded == text);
}

void check_integer(std::string_view data) {
  std::string digits;
  for (const char c : data) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.empty()) return;
  std::uint64_t want = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), want);
  const bool fits = error == std::errc() && end == digits.data() + digits.size();
  const bool plus = !data.empty() && (static_cast<unsigned char>(data[0]) & 1);
  const std::string line = "{\"days\":" + std::string(plus ? "+" : "") + digits + "}";
  const std::optional<std::uint64_t> got = frame::integer_field(line, "days");
  check(got.has_value() == fits);
  if (fits) check(*got == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte chooses how many of the next bytes form the key; the rest is the line.
  const std::size_t key_size = size == 0 ? 0 : std::min<std::size_t>(data[0] % 8, size - 1);
  const std::string_view key = input.substr(size == 0 ? 0 : 1, key_size);
  const std::string_view line = input.substr(size == 0 ? 0 : 1 + key_size);
  check_raw_field(line, key);
  check_raw_field(line, "id");
  (void)frame::string_field(line, key);
  (void)frame::integer_field(line, key);
  check_round_trip(input);
  check_integer(input);
  return 0;
}
