// The texts that go back to the host: JSON string quoting, the tool success envelope and the two
// reply lines. Everything is filled into fixed templates; there is no JSON writer. Nothing here
// writes: the loop hands a reply's pieces to the platform layer, which writes them as one line.
#ifndef FRAME_REPLY_H_
#define FRAME_REPLY_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "frame/reply_internal.h"

namespace frame {

// Returns `text` as a JSON string literal, quotes included. Only the tab, line feed, carriage
// return, quote and backslash get short escapes; the other characters of U+0000..U+001F and
// U+007F..U+009F are written as `\u00xx`; everything else passes unchanged.
[[nodiscard]] std::string json_quote(std::string_view text);

// Returns the result of a successful tool call: `structured_json` once quoted as the text
// content and once as it is as the structured content.
[[nodiscard]] std::string tool_success(std::string_view structured_json);

// A fixed piece of a JSON template together with its JSON-quoted form (without the outer quotes),
// both worked out when compiling. Only a quote and a backslash can need escaping in a template
// piece: the pieces hold no control character.
template <std::size_t N>
struct TemplatePiece {
  char plain[N] = {};
  char quoted[2 * N] = {};
  std::size_t plain_size = 0;
  std::size_t quoted_size = 0;

  consteval TemplatePiece(const char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x20 || byte == 0x7F || byte == 0xC2) {
        throw "a template piece holds no character that json_quote writes as \\u00xx";
      }
      plain[plain_size++] = text[i];
      if (text[i] == '"' || text[i] == '\\') quoted[quoted_size++] = '\\';
      quoted[quoted_size++] = text[i];
    }
  }
};

// The two writers of a tool's structured object share these calls, so that one template function
// writes either: constant(piece) for fixed template text, number(value) for an unsigned decimal,
// text(text) for a user text as a JSON string literal, and repeatable(same_as_last, write) for a
// stretch that may come out as the last such stretch did.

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

// A reply line as the pieces that make it, in order: fixed template text and views into the
// request line and the result. Written one after another they are the line, line feed included,
// so a long id or result goes out without being copied.
struct ReplyPieces {
  std::string_view pieces[5];
  std::size_t count = 0;
};

// Returns the pieces of the result reply line for `raw_id` and `result`.
[[nodiscard]] ReplyPieces result_reply_pieces(std::string_view raw_id, std::string_view result);

// Returns the pieces of the unsupported-method error reply line for `raw_id`.
[[nodiscard]] ReplyPieces unsupported_method_reply_pieces(std::string_view raw_id);

// Returns the reply line that `pieces` make.
[[nodiscard]] std::string join_reply(const ReplyPieces& pieces);

}  // namespace frame

#endif  // FRAME_REPLY_H_
