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

// Writes the object alone, through the same calls as ToolSuccessWriter: a template written for
// both gives the structured object by itself and the whole result in one pass.
struct ObjectWriter {
  std::string out;

  template <std::size_t N>
  void constant(const TemplatePiece<N>& piece) {
    out.append(piece.plain, piece.plain_size);
  }
  void number(std::uint64_t value) { out.append(std::to_string(value)); }
  // `text` as a JSON string literal.
  void text(std::string_view text) { out.append(json_quote(text)); }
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
    // A number below 10^4, as most numbers of a plan are, is put together in a register, its
    // first digit in the lowest byte, from two pairs of digits with the leading zeros shifted
    // out, and stored whole: digits written one by one into a buffer and then copied from it
    // would be read back before the processor has merged the small stores. It is written here,
    // inline in the template, since a call would cost about as much again.
    if (std::endian::native == std::endian::little && value < 10'000) {
      const std::size_t length = 1 + (value >= 10) + (value >= 100) + (value >= 1000);
      const std::uint64_t four = kDigitPairs[value / 100] | std::uint64_t{kDigitPairs[value % 100]}
                                                                << 16;
      const std::uint64_t packed = four >> (8 * (4 - length));
      object_.put_word(packed, length);
      result_.put_word(packed, length);
      return;
    }
    wide_number(value);
  }
  // `text` as a JSON string literal.
  void text(std::string_view text);

  // How much of both forms is written; two marks in turn enclose a stretch of the output.
  struct Mark {
    std::size_t object = 0;
    std::size_t result = 0;
  };
  [[nodiscard]] Mark mark() const { return {object_.view().size(), result_.view().size()}; }
  // Writes again, in both forms, what was written from `from` to `to`: a stretch of a template
  // that comes out the same again is copied instead of put together again.
  void repeat(const Mark& from, const Mark& to) {
    object_.put_again(from.object, to.object);
    result_.put_again(from.result, to.result);
  }

  // Returns the result; the writer is used up.
  [[nodiscard]] std::string finish() &&;

 private:
  // The two digits of each number below 100 in ASCII, the first in the low byte.
  static constexpr std::array<std::uint16_t, 100> kDigitPairs = [] {
    std::array<std::uint16_t, 100> pairs{};
    for (unsigned n = 0; n < 100; ++n)
      pairs[n] = static_cast<std::uint16_t>(('0' + n / 10) | ('0' + n % 10) << 8);
    return pairs;
  }();

  // number() for 10^4 and above.
  void wide_number(std::uint64_t value);

  // A text that grows by writes through a pointer into room made beforehand. A write of a size
  // known when compiling copies a whole array, in a few moves, even past the bytes it keeps:
  // the room behind them is overwritten by the next write.
  class Text {
   public:
    template <std::size_t Size>
    void put_fixed(const char* bytes, std::size_t kept) {
      make_room(Size);
      std::memcpy(room_.get() + size_, bytes, Size);
      size_ += kept;
    }
    // The `kept` bytes of `word` from its lowest up, with one store of all eight.
    void put_word(std::uint64_t word, std::size_t kept) {
      make_room(sizeof word);
      std::memcpy(room_.get() + size_, &word, sizeof word);
      size_ += kept;
    }
    void put(std::string_view bytes) {
      make_room(bytes.size());
      std::memcpy(room_.get() + size_, bytes.data(), bytes.size());
      size_ += bytes.size();
    }
    // The bytes already written from `begin` to `end`, once more at the end.
    void put_again(std::size_t begin, std::size_t end) {
      make_room(end - begin);
      std::memcpy(room_.get() + size_, room_.get() + begin, end - begin);
      size_ += end - begin;
    }
    [[nodiscard]] std::string_view view() const { return {room_.get(), size_}; }
    void make_room(std::size_t bytes) {
      if (capacity_ - size_ < bytes) grow(bytes);
    }

   private:
    void grow(std::size_t bytes);

    // Written up to size_, the rest room for what comes; never cleared, since every byte that
    // is read has been written.
    std::unique_ptr<char[]> room_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
  };

  Text object_;
  // The result so far: its head, then the object's JSON-quoted form as it grows.
  Text result_;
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
