// What a tool's handler answers with, for the tools: JSON string quoting, the tool success result
// and a tool's fixed error result, template pieces, and the writers that fill a structured object
// from fixed templates in one pass. There is no JSON writer: everything is filled into templates.
// The reply line the loop puts around a result is reply_line.h's.
#ifndef FRAME_TOOL_RESULTS_H_
#define FRAME_TOOL_RESULTS_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "frame/json_escape.h"
#include "frame/tool_results_internal.h"

namespace frame {

// Returns `text` as a JSON string literal, quotes included. Only the tab, line feed, carriage
// return, quote and backslash get short escapes; the other characters of U+0000..U+001F and
// U+007F..U+009F are written as `\u00xx`; everything else passes unchanged.
[[nodiscard]] std::string json_quote(std::string_view text);

// Returns the result of a successful tool call: `structured_json` once quoted as the text
// content and once as it is as the structured content.
[[nodiscard]] std::string tool_success(std::string_view structured_json);

// A fixed piece of a JSON template together with its JSON-quoted form (without the outer quotes),
// both worked out when compiling from json_quote's own table. A piece holds no character that
// json_quote writes as `\u00xx` (no control character, none that starts with 0xC2), so its
// quoted form is the piece with a backslash before each byte that has a short escape.
template <std::size_t N>
struct TemplatePiece {
  char plain[N] = {};
  char quoted[2 * N] = {};
  std::size_t plain_size = 0;
  std::size_t quoted_size = 0;

  consteval TemplatePiece(const char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const char escape = kQuoteEscapes[static_cast<unsigned char>(text[i])];
      if (escape == 'u' || escape == 'c') {
        throw "a template piece holds no character that json_quote writes as \\u00xx";
      }
      plain[plain_size++] = text[i];
      if (escape != 0) {
        quoted[quoted_size++] = '\\';
        quoted[quoted_size++] = escape;
      } else {
        quoted[quoted_size++] = text[i];
      }
    }
  }
};

// A tool's error result for a fixed message, put together when compiling: the message as the one
// text content, and isError true. The message holds nothing json_quote would change, so it stands
// in the result as it is written.
template <std::size_t N>
struct ToolError {
  static constexpr std::string_view kHead = R"({"content":[{"type":"text","text":")";
  static constexpr std::string_view kTail = R"("}],"isError":true})";
  char text[kHead.size() + N + kTail.size()] = {};
  std::size_t size = 0;

  consteval ToolError(const char (&message)[N]) {
    for (const char c : kHead) text[size++] = c;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (kQuoteEscapes[static_cast<unsigned char>(message[i])] != 0) {
        throw "a tool error's message holds nothing json_quote would escape";
      }
      text[size++] = message[i];
    }
    for (const char c : kTail) text[size++] = c;
  }
  constexpr std::string_view result() const { return {text, size}; }
};

// What a writer of a tool's structured object offers, so that one template function writes it
// with either writer below: constant(piece) for fixed template text, number(value) for an unsigned
// decimal, text(text) for a user text as a JSON string literal, and repeatable(same_as_last,
// write) for a stretch that may come out as the last such stretch did.
template <typename Writer>
concept StructuredObjectWriter = requires(Writer& writer, const TemplatePiece<2>& piece,
                                          std::uint64_t value, std::string_view text) {
  writer.constant(piece);
  writer.number(value);
  writer.text(text);
};

// Writes the object alone.
struct ObjectWriter {
  std::string out;

  template <std::size_t N>
  void constant(const TemplatePiece<N>& piece) {
    out.append(piece.plain, piece.plain_size);
  }
  void number(std::uint64_t value) { out.append(std::to_string(value)); }
  void text(std::string_view text) { out.append(json_quote(text)); }
  // Writes what `write(*this)` writes; this writer gains nothing by repeating.
  template <typename Write>
  void repeatable(bool /*same_as_last*/, const Write& write) {
    write(*this);
  }
};

// Writes a tool success result in one pass: the structured object and the text copy of it that
// the result also carries are built side by side, fixed pieces quoted when compiling and user
// texts quoted once for the object and once more for the copy, so the object is never escaped
// after the fact. finish() gives what tool_success(object) gives.
class ToolSuccessWriter {
 public:
  // `object_size` is about how long the object will be; room for it and its copy is taken once.
  explicit ToolSuccessWriter(std::size_t object_size = 0);

  template <std::size_t N>
  void constant(const TemplatePiece<N>& piece) {
    object_.put_fixed<N>(piece.plain, piece.plain_size);
    result_.put_fixed<2 * N>(piece.quoted, piece.quoted_size);
  }
  void number(std::uint64_t value) {
    // Inline, since most numbers are small and a call would cost about as much as writing one.
    if (const internal::PackedDigits digits = internal::pack_small_number(value); digits.length) {
      object_.put_word(digits.word, digits.length);
      result_.put_word(digits.word, digits.length);
      return;
    }
    wide_number(value);
  }
  void text(std::string_view text);
  // Writes what `write(*this)` writes. When `same_as_last` holds, the caller vouches that it
  // would write what the last repeatable stretch wrote, and that stretch is copied instead.
  template <typename Write>
  void repeatable(bool same_as_last, const Write& write) {
    if (same_as_last && has_last_) {
      object_.put_again(last_object_.begin, last_object_.end);
      result_.put_again(last_result_.begin, last_result_.end);
      return;
    }
    const std::size_t object_from = object_.size(), result_from = result_.size();
    write(*this);
    last_object_ = {object_from, object_.size()};
    last_result_ = {result_from, result_.size()};
    has_last_ = true;
  }

  // Returns the result; the writer is used up.
  [[nodiscard]] std::string finish() &&;

 private:
  // number() for what pack_small_number leaves.
  void wide_number(std::uint64_t value);

  internal::GrowingText object_;
  // The result so far: its head, then the object's JSON-quoted form as it grows.
  internal::GrowingText result_;
  // Where the last repeatable stretch stands in each form.
  struct Stretch {
    std::size_t begin = 0, end = 0;
  };
  Stretch last_object_, last_result_;
  bool has_last_ = false;
};

static_assert(StructuredObjectWriter<ObjectWriter> && StructuredObjectWriter<ToolSuccessWriter>);

}  // namespace frame

#endif  // FRAME_TOOL_RESULTS_H_
