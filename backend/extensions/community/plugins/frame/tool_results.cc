// JSON string quoting and the tool results.
#include "frame/tool_results.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "frame/word_bytes.h"

namespace frame {
namespace {

constexpr std::string_view kToolSuccessHead = R"({"content":[{"type":"text","text":)";
constexpr std::string_view kToolSuccessMiddle = R"(}],"structuredContent":)";
constexpr std::string_view kToolSuccessTail = R"(,"isError":false})";

// Whether any of the 8 bytes at `p` may need escaping: the bytes of may_need_quote_escape (a
// control character, a quote, a backslash, DEL or 0xC2), eight at once. Lets json_quote skip
// plain text 8 bytes at a time; a false alarm only sends those bytes through the byte-by-byte
// path.
constexpr bool word_may_need_escape(std::uint64_t word) {
  return (bytes_below(word, 0x20) | bytes_equal(word, 0x22) | bytes_equal(word, 0x5C) |
          bytes_equal(word, 0x7F) | bytes_equal(word, 0xC2)) != 0;
}
bool may_need_escape8(const char* p) { return word_may_need_escape(load_word(p)); }
// The word test finds exactly the bytes of the quoting table, each byte as a word of eight of it.
static_assert([] {
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (word_may_need_escape(kEachByte * byte) !=
        may_need_quote_escape(static_cast<unsigned char>(byte)))
      return false;
  }
  return true;
}());

void append_unicode_escape(std::string& out, unsigned code_point) {
  constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[code_point >> 4], kHex[code_point & 0xF]};
  out.append(escape, sizeof escape);
}

// The position of the first byte at or after `from` that json_quote escapes (for U+0080..U+009F,
// the 0xC2 that starts it), or the size of `text` when there is none.
std::size_t next_escape(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    while (i + 8 <= text.size() && !may_need_escape8(text.data() + i)) i += 8;
    if (i >= text.size()) break;
    const char escape = kQuoteEscapes[static_cast<unsigned char>(text[i])];
    if (escape == 0) continue;
    if (escape == 'c') {
      // 0xC2 0x80..0x9F is U+0080..U+009F; 0xC2 before anything else is an ordinary character.
      if (i + 1 >= text.size()) continue;
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next < 0x80 || next > 0x9F) continue;
    }
    return i;
  }
  return text.size();
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, run_start)) {
    out.append(text, run_start, i - run_start);
    const auto byte = static_cast<unsigned char>(text[i]);
    const char escape = kQuoteEscapes[byte];
    run_start = i + 1;
    if (escape == 'c') {
      append_unicode_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++run_start;
    } else if (escape == 'u') {
      append_unicode_escape(out, byte);
    } else {
      out.push_back('\\');
      out.push_back(escape);
    }
  }
  out.append(text, run_start, text.size() - run_start);
  out.push_back('"');
  return out;
}

std::string tool_success(std::string_view structured_json) {
  const std::string quoted = json_quote(structured_json);
  std::string out;
  out.reserve(kToolSuccessHead.size() + quoted.size() + kToolSuccessMiddle.size() +
              structured_json.size() + kToolSuccessTail.size());
  out.append(kToolSuccessHead).append(quoted).append(kToolSuccessMiddle);
  out.append(structured_json).append(kToolSuccessTail);
  return out;
}

ToolSuccessWriter::ToolSuccessWriter(std::size_t object_size) {
  object_.make_room(object_size);
  // The copy is the object with its quotes escaped, about an eighth longer.
  result_.make_room(kToolSuccessHead.size() + object_size + object_size / 8 + 1);
  result_.put(kToolSuccessHead);
  result_.put("\"");
}

void ToolSuccessWriter::wide_number(std::uint64_t value) {
  // A number below 10^8 is put together in a register as number() does, a digit a step.
  if (value < 100'000'000 && std::endian::native == std::endian::little) {
    std::uint64_t packed = 0;
    std::size_t length = 0;
    do {
      packed = packed << 8 | static_cast<std::uint64_t>('0' + value % 10);
      value /= 10;
      ++length;
    } while (value != 0);
    object_.put_word(packed, length);
    result_.put_word(packed, length);
    return;
  }
  char digits[20];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  static_cast<void>(error);
  const auto length = static_cast<std::size_t>(end - digits);
  object_.put_fixed<sizeof digits>(digits, length);
  result_.put_fixed<sizeof digits>(digits, length);
}

void ToolSuccessWriter::text(std::string_view text) {
  // Most texts hold nothing to escape: both forms are then the text itself between quotes, and
  // no quoted copy of it need be made.
  if (next_escape(text, 0) == text.size()) {
    object_.put("\"");
    object_.put(text);
    object_.put("\"");
    result_.put("\\\"");
    result_.put(text);
    result_.put("\\\"");
    return;
  }
  const std::string quoted = json_quote(text);
  object_.put(quoted);
  const std::string twice = json_quote(quoted);
  result_.put(std::string_view(twice).substr(1, twice.size() - 2));
}

std::string ToolSuccessWriter::finish() && {
  const std::string_view object = object_.view();
  const std::string_view copy = result_.view();
  std::string result;
  result.reserve(copy.size() + 1 + kToolSuccessMiddle.size() + object.size() +
                 kToolSuccessTail.size());
  result.append(copy).append(1, '"').append(kToolSuccessMiddle);
  result.append(object).append(kToolSuccessTail);
  return result;
}

void internal::GrowingText::grow(std::size_t bytes) {
  const std::size_t capacity = std::max(2 * capacity_, size_ + bytes);
  auto larger = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(larger.get(), room_.get(), size_);
  room_ = std::move(larger);
  capacity_ = capacity;
}

}  // namespace frame
